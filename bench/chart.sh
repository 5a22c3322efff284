#!/usr/bin/env bash
# Draws the speed-up of the library over each peer from a --json result:
#   bench/chart.sh results.json bench/ratios.svg
# Higher is better everywhere: throughput ratios for the large inputs, and
# the peer's time over the library's for the short strings.
set -euo pipefail
json=$1
svg=${2:-$(dirname "$0")/ratios.svg}
data=$(mktemp)
trap 'rm -f "$data"' EXIT
jq -r '.workloads[] | [.name, (if .unit == "ns/call" then 1 / .ratio_icu else .ratio_icu end),
                               (if .unit == "ns/call" then 1 / .ratio_iconv else .ratio_iconv end)] | @tsv' \
  "$json" | sed 's/ -> /→/; s/short: 20 bytes 1252→UTF-8/20-byte 1252→UTF-8/' >"$data"
gnuplot <<GP
set terminal svg size 900,460 font "sans,11"
set output "$svg"
set datafile separator "\t"
set title "i18n speed-up over ICU and glibc iconv (higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "times faster (log scale)"
set logscale y 2
set yrange [0.25:64]
set grid ytics
set xtics rotate by -25 nomirror offset -2,0
set key top right
plot "$data" using 2:xtic(1) title "vs ICU" lc rgb "#3b6ea8", \
     "" using 3 title "vs iconv" lc rgb "#e08a2c", \
     1 with lines lc rgb "black" dt 2 notitle
GP
echo "wrote $svg"
