#!/usr/bin/env bash
# Whole-program benchmark: qzi18n, uconv (ICU) and iconv (glibc) started as
# processes on the same files, in turn (q u i q u i ...), each figure the
# median of its rounds. Start-up and loading count as much as converting:
#   - a 10-byte file, windows-1252 to UTF-8, to standard output;
#   - a large windows-1252 file (default 256 MiB) to UTF-8 with -o, so each
#     tool writes its own file; the three outputs are compared.
# Text: the French translations installed under /usr/share/locale (real
# sentences, with their English originals; the catalogues of every language
# when there are no French ones), recoded to windows-1252.
#   bench/whole_program.sh BUILD_DIR [SMALL_ROUNDS] [LARGE_ROUNDS] [MIB]
set -euo pipefail
build=${1:?usage: bench/whole_program.sh BUILD_DIR [SMALL_ROUNDS] [LARGE_ROUNDS] [MIB]}
small_rounds=${2:-31}
large_rounds=${3:-5}
mib=${4:-256}
qzi18n=$build/bin/qzi18n
for tool in "$qzi18n" uconv iconv strings; do
  command -v "$tool" >/dev/null || { echo "whole_program.sh: $tool not found" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The corpus: printable runs of the translation catalogues, recoded; then
# repeated to the size asked for, cut after a whole line.
shopt -s nullglob
catalogues=(/usr/share/locale/fr/LC_MESSAGES/*.mo)
[ ${#catalogues[@]} -gt 0 ] || catalogues=(/usr/share/locale/*/LC_MESSAGES/*.mo)
[ ${#catalogues[@]} -gt 0 ] || { echo "whole_program.sh: no translation catalogues in /usr/share/locale" >&2; exit 2; }
strings -e S -n 24 "${catalogues[@]}" | iconv -c -f UTF-8 -t WINDOWS-1252 > "$work/seed" 2>/dev/null || true
printf 'caf\xe9 cr\xe8me\n' > "$work/small"  # 10 bytes
seed_bytes=$(stat -c %s "$work/seed")
for ((i = 0; i < ((mib << 20) + seed_bytes - 1) / seed_bytes; i++)); do cat "$work/seed"; done > "$work/large"

# run NAME COMMAND...: one timed run; appends "wall_ms cpu_ms" to $work/NAME.
# Wall time from bash's clock, CPU time (user + system) from the children's
# accounting of bash's own `times`: nothing but the command is started
# between the two readings.
run() {
  local name=$1; shift
  local t0 t1
  times > "$work/times0"
  t0=$EPOCHREALTIME
  "$@" > "$work/stdout"
  t1=$EPOCHREALTIME
  times > "$work/times1"
  awk -v a="$t0" -v b="$t1" 'function ms(t) { split(t, p, /m|s/); return (p[1] * 60 + p[2]) * 1000 }
    FNR == 2 { cpu[FILENAME] = ms($1) + ms($2) }
    END { printf "%.3f %.3f\n", (b - a) * 1000, cpu[ARGV[2]] - cpu[ARGV[1]] }' "$work/times0" "$work/times1" >> "$work/$name"
}
median() {  # median of column $2 of file $1
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A warm-up round of each, not counted, puts the programs and libraries in
# the page cache.
bench() {
  local label=$1 rounds=$2 file=$3 output=$4
  local q=(convert -f windows-1252 -t UTF-8) u=(-f windows-1252 -t UTF-8) i=(-f WINDOWS-1252 -t UTF-8)
  local q_out=() u_out=() i_out=()
  if [ "$output" = yes ]; then q_out=(-o "$work/q.out"); u_out=(-o "$work/u.out"); i_out=(-o "$work/i.out"); fi
  rm -f "$work/q" "$work/u" "$work/i"
  for ((r = 0; r <= rounds; r++)); do
    run q "$qzi18n" "${q[@]}" "${q_out[@]}" "$file"
    run u uconv "${u[@]}" "${u_out[@]}" "$file"
    run i iconv "${i[@]}" "${i_out[@]}" "$file"
    if [ $r -eq 0 ]; then rm -f "$work/q" "$work/u" "$work/i"; fi
  done
  if [ "$output" = yes ]; then
    cmp -s "$work/q.out" "$work/u.out" || echo "warning: qzi18n and uconv wrote different bytes" >&2
    cmp -s "$work/q.out" "$work/i.out" || echo "warning: qzi18n and iconv wrote different bytes" >&2
  fi
  local qw uw iw qc uc ic
  qw=$(median "$work/q" 1); uw=$(median "$work/u" 1); iw=$(median "$work/i" 1)
  qc=$(median "$work/q" 2); uc=$(median "$work/u" 2); ic=$(median "$work/i" 2)
  awk -v l="$label" -v n="$rounds" -v qw="$qw" -v uw="$uw" -v iw="$iw" -v qc="$qc" -v uc="$uc" -v ic="$ic" 'BEGIN {
    printf "| %s, wall ms (%d rounds) | %.1f | %.1f | %.1f | %.2f | %.2f |\n", l, n, qw, uw, iw, qw / uw, qw / iw
    printf "| %s, CPU ms (user+sys) | %.1f | %.1f | %.1f | %.2f | %.2f |\n", l, qc, uc, ic, qc / uc, qc / ic }'
}

large_mib=$(awk -v b="$(stat -c %s "$work/large")" 'BEGIN { printf "%.0f", b / 1048576 }')
echo "| workload | qzi18n | uconv | iconv | qzi18n/uconv | qzi18n/iconv |"
echo "|---|---:|---:|---:|---:|---:|"
bench "10-byte file, to stdout" "$small_rounds" "$work/small" no
bench "$large_mib MiB file, -o" "$large_rounds" "$work/large" yes
echo "(times are medians; a ratio below 1 means qzi18n took less)"
