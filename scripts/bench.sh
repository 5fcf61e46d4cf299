#!/usr/bin/env bash
# Builds the benchmark (Release, into build-bench/ or the folder given)
# and runs it: the default search with examples/lategame-inventory.txt,
# plain against fast on one thread and on all hardware threads, then
# scoreSetup, the build and update of a parent's cache, and mutateSetup
# alone. Prints the machine first. The plain search alone takes a few
# minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-bench}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVEINPLOT_BUILD_BENCH=ON \
  -DVEINPLOT_BUILD_GUI=OFF -DVEINPLOT_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target veinplot_bench
echo "nproc: $(nproc)"
grep -m1 'model name' /proc/cpuinfo || true
"$dir"/bench/veinplot_bench --benchmark_counters_tabular=true
