#!/usr/bin/env bash
# Draws the speed-up of the library over each peer from a --json result:
#   bench/chart.sh results.json bench/ratios.svg
# Higher is better: throughput ratios over ICU's faster route and over
# iconv for the whole-text workloads (the short strings, in ns per call,
# are in the README's table).
set -euo pipefail
json=$1
svg=${2:-$(dirname "$0")/ratios.svg}
data=$(mktemp)
trap 'rm -f "$data"' EXIT
jq -r '.workloads[] | select(.unit == "MB/s") | [.name, .ratio_icu, .ratio_iconv] | @tsv' "$json" |
  sed 's/ -> /→/; s/windows-//g' >"$data"
gnuplot <<GP
set terminal svg size 1300,520 font "sans,10"
set output "$svg"
set datafile separator "\t"
set title "i18n speed-up over ICU (faster route) and glibc iconv, 16 MiB texts (higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "times faster (log scale)"
set logscale y 2
set yrange [0.5:64]
set grid ytics
set xtics rotate by -50 nomirror offset -1,0
set key top right
plot "$data" using 2:xtic(1) title "vs ICU" lc rgb "#3b6ea8", \
     "" using 3 title "vs iconv" lc rgb "#e08a2c", \
     3 with lines lc rgb "black" dt 2 title "target 3x ICU"
GP
echo "wrote $svg"
