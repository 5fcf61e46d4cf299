#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit, GUI and
# end-to-end suites; the same veinplot suites built with AddressSanitizer
# and UndefinedBehaviorSanitizer; the threaded suites built with
# ThreadSanitizer; and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs"

# Sanitizers: any report aborts the test that caused it.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEINPLOT_SANITIZE=ON \
  -DVEINPLOT_BUILD_GUI=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

# ThreadSanitizer on the suites that run threads: the stream's producers
# and the drawing thread, the worker pool of the search and the polish.
# Any report fails the test that caused it.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEINPLOT_SANITIZE_THREAD=ON \
  -DVEINPLOT_BUILD_GUI=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target veinplot_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R '^(ChunkDraws|FastSearch|PolishTest)\.'

scripts/fuzz.sh 10
