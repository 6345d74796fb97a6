#!/usr/bin/env bash
# Portsift's window as a user sees it, on an X server of its own: a simulated controller
# on COM5, the driver holding it, then Portsift scanning. Saves the screen after the scan.
#   bash scanner/tests/screenshot.sh [BUILD_DIR] [DISPLAY_NUMBER] [OUT.png]
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/stage.sh"
out=$(realpath -m "${3:-portsift.png}")
stage_begin "${1:-build}" ":${2:-92}"
stage_driver 5

"$bin/Portsift" --allow-pty &
stage_keep $!
# The scan ends with the report-mode command the driver's controller gets.
for _ in $(seq 200); do grep -q "host: MS" "$work/sim.log" && break; sleep 0.05; done
sleep 0.5
"$build/tests/tpx_grab_screen" "$out"
echo "saved $out"
echo "--- the device key"; "$bin/tpxreg" query 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT
echo "--- simulator log"; cat "$work/sim.log"
