#!/usr/bin/env bash
# Saves screenshots of the full-screen tools as the end-to-end test sees them on Xvfb and on
# Xorg with two monitors: a flashing target and the countdown of Anchora, Screenpair's first
# display. Usage: scripts/tools_screenshots.sh [FOLDER, default build/screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshots}")"
mkdir -p "$out"
cmake --build build -j2 --target tools_end_to_end_test
TPX_BIN_DIR="$PWD/build/bin" TPX_SCREENSHOT_DIR="$out" build/tests/tools_end_to_end_test \
  --gtest_filter='*AnchoraCalibrates*:*Screenpair*'
ls "$out"/anchora-*.png "$out"/screenpair.png
