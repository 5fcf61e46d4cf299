#!/usr/bin/env bash
# Configures and builds everything into build/ (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
# The programs and tests are asked for by name: a folder configured
# before without them would otherwise keep them switched off, and the
# test run would pass with nothing built to run.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVEINPLOT_BUILD_GUI=ON \
  -DVEINPLOT_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j"$(nproc)"
