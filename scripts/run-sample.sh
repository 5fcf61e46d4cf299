#!/usr/bin/env bash
# Installs what is missing, builds, and runs a default search on the
# sample inventory, then prints the sample setup.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
# veinplot opens relative paths against its own directory, so pass
# absolute ones.
build/veinplot --inventory "$PWD/examples/inventory.txt" "$@"
