#!/usr/bin/env bash
# One entry point for a fresh Debian machine:
#   ./run.sh demo            install what is missing, build, convert the samples
#   ./run.sh test            install, build, run every test
#   ./run.sh sanitize        the test suite under ASan+UBSan, threaded tests under TSan
#   ./run.sh bench           release build and the benchmark against ICU and iconv
#   ./run.sh bench-program   release build; qzi18n, uconv and iconv as whole programs
#   ./run.sh format          format every C and C++ file of the tree in place
#   ./run.sh format-check    fail when a file is not formatted as .clang-format says
#   ./run.sh fuzz [SECONDS]  build the fuzzers with clang and run each one
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)

PACKAGES=(build-essential cmake pkg-config libicu-dev libxerces-c-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev clang libclang-rt-dev
          libuchardet-dev icu-devtools clang-format)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

cmd=${1:-test}
case "$cmd" in
  demo)
    install_packages
    build build
    bash "$ROOT/examples/demo.sh" "$ROOT/build"
    ;;
  test)
    install_packages
    build build
    ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 600
    ;;
  sanitize)
    # clang: its sanitizer runtimes are linked into each program, so the
    # programs' own run path still serves dlopen. Leaks, undefined behaviour
    # and data races all fail the run; no suppressions are needed.
    install_packages
    CC=clang CXX=clang++ build build-asan -DI18N_SANITIZE=address,undefined
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 900
    CC=clang CXX=clang++ build build-tsan -DI18N_SANITIZE=thread
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      ctest --test-dir build-tsan -j "$JOBS" -L threads --output-on-failure --timeout 900
    ;;
  bench)
    install_packages
    build build-release -DCMAKE_BUILD_TYPE=Release -DI18N_BUILD_BENCH=ON -DI18N_BUILD_TESTS=OFF
    "$ROOT/build-release/bin/i18n_bench" "${@:2}"
    "$ROOT/build-release/bin/i18n_startup_bench"
    "$ROOT/build-release/bin/i18n_detect_bench"
    ;;
  bench-program)
    install_packages
    build build-release -DCMAKE_BUILD_TYPE=Release -DI18N_BUILD_TESTS=OFF
    bash "$ROOT/bench/whole_program.sh" "$ROOT/build-release" "${@:2}"
    ;;
  format|format-check)
    install_packages
    # Only the files git tracks: build trees and generated sources stay out.
    mode=(-i)
    [ "$cmd" = format-check ] && mode=(--dry-run --Werror)
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format "${mode[@]}"
    ;;
  fuzz)
    install_packages
    CC=clang CXX=clang++ build build-fuzz -DI18N_BUILD_FUZZ=ON -DI18N_BUILD_TESTS=OFF
    bash "$ROOT/fuzz/run_all.sh" "$ROOT/build-fuzz" "${2:-60}"
    ;;
  *)
    echo "usage: ./run.sh demo|test|sanitize|bench|bench-program|format|format-check|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
