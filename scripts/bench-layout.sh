#!/usr/bin/env bash
# How the speed of one scoreSetup, plain and fast, depends on where the
# plain evaluation's code lands: builds the benchmark with that code
# shifted by 0, 16, ..., up to the given maximum (default 496) bytes, in
# build-layout/, and prints the time of each, then the least, the median
# and the most. The shift moves everything linked after it as well.
set -euo pipefail
cd "$(dirname "$0")/.."
max=${1:-496}
dir=build-layout
echo "nproc: $(nproc)"
grep -m1 'model name' /proc/cpuinfo || true
printf '%6s %12s %12s\n' shift plain_ns fast_ns
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((shift = 0; shift <= max; shift += 16)); do
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVEINPLOT_BUILD_BENCH=ON \
    -DVEINPLOT_BUILD_GUI=OFF -DVEINPLOT_BUILD_TESTS=OFF -DVEINPLOT_PLAIN_SHIFT="$shift" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target veinplot_bench >/dev/null
  times=$("$dir"/bench/veinplot_bench --benchmark_filter='BM_ScoreSetup(Plain|Fast)$' \
    --benchmark_min_time=0.5 2>/dev/null | awk '/^BM_ScoreSetup/ {printf "%s ", $2}')
  read -r plain fast <<<"$times"
  printf '%6d %12s %12s\n' "$shift" "$plain" "$fast"
  echo "$plain $fast" >>"$results"
done
summary() {
  sort -n | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "least %s  median %s  most %s\n", v[1], m, v[NR]}'
}
echo "plain: $(cut -d' ' -f1 "$results" | summary)"
echo "fast:  $(cut -d' ' -f2 "$results" | summary)"
