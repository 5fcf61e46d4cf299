#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each
# for the given number of seconds (default 10), all at once. A crash stops
# the script with the fuzzer's report and the input it saved.
#   scripts/fuzz.sh          # smoke run, as the test command does
#   scripts/fuzz.sh 600      # a longer hunt
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
targets="fuzz_csv fuzz_probecode fuzz_setup fuzz_inventory fuzz_options fuzz_search fuzz_gui_inventory"
dir="$PWD/build-fuzz"   # absolute: a target may change its directory
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEINPLOT_BUILD_FUZZ=ON -DVEINPLOT_BUILD_TESTS=OFF -DVEINPLOT_BUILD_GUI=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" --target $targets
pids=()
for target in $targets; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus" "$dir/crashes"
  seeds="$PWD/tests/fuzz/corpus/$target"
  [ -d "$seeds" ] || seeds=""
  display=""
  [ "$target" = fuzz_gui_inventory ] && display="xvfb-run -a"   # FLTK measures fonts
  LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp \
  $display "$dir/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$dir/crashes/$target-" "$corpus" $seeds \
    >"$dir/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then status=1; fi
done
for target in $targets; do
  if grep -q -E "ERROR: |SUMMARY: |deadly signal|Test unit written" "$dir/$target.log"; then
    echo "fuzz: $target found a problem:"; tail -40 "$dir/$target.log"; status=1
  else
    echo "fuzz: $target $(grep -E '^#[0-9]+.*DONE' "$dir/$target.log" | tail -1)"
  fi
done
exit $status
