#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
# Installed without Recommends: what each one needs is listed here. The GUI
# build asks FLTK for its core library only, so neither fluid nor the
# OpenGL headers (Recommends of libfltk1.3-dev) are needed.
packages=(g++ cmake make
          libboost-program-options-dev libboost-filesystem-dev
          googletest libgtest-dev   # the test suites (GoogleTest, GoogleMock)
          libbenchmark-dev          # bench/, built by scripts/bench.sh
          libfltk1.3-dev            # veinplot-gui
          xvfb xauth                # xvfb-run: the GUI tests need a display
          xdotool                   # the GUI end-to-end test clicks and types
          xclip                     # the end-to-end test reads the text selection
          clang libclang-rt-14-dev  # libFuzzer targets and their sanitizer runtimes
          libxml2-dev               # the map tests read the SVG back with a real XML parser
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
