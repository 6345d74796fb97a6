#!/usr/bin/env bash
# The panel Qorvix on the legacy build of the library, on an X server of its own: a
# simulated controller on COM3 held by the driver, the panel run with TPX_PLATFORM=legacy
# and the legacy library first on the loader path. Saves the screen once the panel is up.
#   bash api/legacy/tests/panel_screenshot.sh [BUILD_DIR] [DISPLAY_NUMBER] [OUT.png]
set -euo pipefail
source "$(dirname "$0")/../../../scripts/lib/stage.sh"
out=$(realpath -m "${3:-qorvix-legacy.png}")
stage_begin "${1:-build}" ":${2:-94}"
mkdir -p "$TPX_SYSTEM_DIR/system"
ln -s "$bin/TpxRs232" "$TPX_SYSTEM_DIR/system/TPX232.VXD"  # as installed: the daemon serves it
"$bin/prefset" -audio  # the first preferences, the sound mode among them
stage_driver 3

TPX_PLATFORM=legacy LD_LIBRARY_PATH="$build/lib/legacy" "$bin/Qorvix" >"$work/qorvix.log" 2>&1 &
stage_keep $!
sleep "${PANEL_WAIT:-4}"
"$build/tests/tpx_grab_screen" "$out"
echo "saved $out"
echo "--- the panel's libraries"; grep -m1 -o "[^ ]*/libtpxapi.so[^ ]*" "/proc/${stage_pids[-1]}/maps" || true
echo "--- simulator log"; cat "$work/sim.log"
echo "--- panel log"; cat "$work/qorvix.log"
