#!/usr/bin/env bash
# Builds veinplot and the GUI benchmark (Release, into build-bench-gui/ or
# the folder given) and runs it under Xvfb: a 20000-generation search of
# examples/lategame-inventory.txt through veinplot-gui's runner against
# the same command on the console, a run of 20000 small generations that
# floods the output area, and the output area filled line by line against
# in batches. Runs each search three times (or the count given second);
# a default-search pair takes about half a minute on a quiet host. A
# third argument "small" leaves the default search out.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-bench-gui}
repeats=${2:-3}
which=${3:-all}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVEINPLOT_BUILD_BENCH=ON \
  -DVEINPLOT_BUILD_GUI=ON -DVEINPLOT_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j8 --target veinplot_gui_bench
grep -m1 'model name' /proc/cpuinfo || true
xvfb-run -a -s "-screen 0 1280x1024x24" "$dir"/bench/veinplot_gui_bench "$repeats" "$which"
