#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR for SECONDS on a copy of its seed
# corpus (fuzz/corpus/<target>/), all targets at once, one process each.
# Fails when any target finds a crash, a leak, undefined behaviour, a broken
# invariant or a hang; the input that did it is kept in
# BUILD_DIR/fuzz-artifacts/<target>/. Prints the executions of each target.
#   fuzz/run_all.sh BUILD_DIR [SECONDS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run_all.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
targets=(transform stages checked html uri iterator detect xmlconfig regfile registry hive_export)

work=$(mktemp -d /tmp/i18n-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
declare -A pids
for t in "${targets[@]}"; do
  bin="$build/bin/fuzz_$t"
  [ -x "$bin" ] || { echo "missing $bin" >&2; exit 1; }
  mkdir -p "$work/$t" "$build/fuzz-artifacts/$t"
  cp "$here/corpus/$t/"* "$work/$t/"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  # A unit that runs for 20 s is a hang; 2 GB of memory is a leak or a bomb.
  "$bin" "$work/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t/" >"$work/$t.log" 2>&1 &
  pids[$t]=$!
done

status=0
printf '%-10s %12s %8s  %s\n' target executions corpus result
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then result=clean; else result=FAILED; status=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -1)
  units=$(ls "$work/$t" | wc -l)
  printf '%-10s %12s %8s  %s\n' "$t" "${execs:-?}" "$units" "$result"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|invariant|SUMMARY|Test unit written|==[0-9]+==' "$work/$t.log" | head -20 >&2
    cp "$work/$t.log" "$build/fuzz-artifacts/$t/last.log"
  fi
done
exit $status
