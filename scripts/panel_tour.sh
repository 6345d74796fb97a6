#!/usr/bin/env bash
# The settings window as a new user meets it, on an X server of its own: the driver on the
# simulated controller (pointer through XTest, so a touch clicks on that display), Qorvix
# started, a screenshot of what it shows, a touch on "Desktop Mode", the driver's mode
# read back with tpxctl, a screenshot of the Advance and About tabs, and a three-point
# calibration started from the panel, with the calibration points read back.
# Usage: scripts/panel_tour.sh [DISPLAY_NUMBER [OUTPUT_DIR]]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
num=${1:-93}
out=${2:-/tmp/panel-tour}
bin=$PWD/build/bin
mkdir -p "$out"

root=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap finish EXIT

export TPX_REGISTRY=$root/registry.db TPX_USER_REGISTRY=$root/user.db TPX_RUNTIME_DIR=$root/run
export TPX_SYSTEM_DIR=$root/system XDG_RUNTIME_DIR=$root/xdg DISPLAY=:$num
unset WAYLAND_DISPLAY QT_QPA_PLATFORM  # the X server of this tour, whatever the shell had
mkdir -p "$root/run" "$root/system/drivers" "$root/xdg"
chmod 700 "$root/xdg"
ln -s "$bin/TpxRs232" "$root/system/drivers/TpxRs232"  # where the driver's version is read

wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local until=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $until ] || { echo "panel_tour: gave up waiting for: $*" >&2; return 1; }
    sleep 0.1
  done
}

Xvfb ":$num" -screen 0 1024x768x24 -nolisten tcp >"$root/xvfb.log" 2>&1 & pids+=($!)
wait_for 10 test -e "/tmp/.X11-unix/X$num"

mkfifo "$root/actions"
exec 3<>"$root/actions"
"$bin/tpxsim" --script - --register COM3 --log "$root/sim.log" <"$root/actions" >"$root/sim.out" 2>&1 & pids+=($!)
wait_for 10 grep -q "registered as COM3" "$root/sim.out"
"$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT /t REG_DWORD /d 3 /f >/dev/null
"$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\TpxApp' /v SoundType /t REG_DWORD /d 1 /f >/dev/null
"$bin/TpxRs232" --allow-pty --pointer xtest >"$root/daemon.out" 2>"$root/daemon.log" & pids+=($!)
wait_for 15 "$bin/tpxreg" query 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx' /v RS232_DEVICE0
wait_for 10 grep -q "host: GP9E" "$root/sim.log"

echo "== before: $("$bin/tpxctl" get RS232_DEVICE0 | grep report-mode)"
"$bin/Qorvix" >"$root/qorvix.out" 2>&1 & pids+=($!)
sleep 3
"$PWD/build/tests/tpx_grab_screen" "$out/tour-general.png"

# A touch at a pixel of the 1024 x 768 screen: the controller's raw units span it.
touch() { echo "tap $(($1 * 4096 / 1024)) $(($2 * 4096 / 768)) 80ms" >&3; sleep 1; }
left=$(((1024 - 426) / 2)) top=$(((768 - 408) / 2))  # the centred window, no frame here
touch $((left + 40)) $((top + 116))                 # "Desktop Mode"
echo "== after touching Desktop Mode: $("$bin/tpxctl" get RS232_DEVICE0 | grep report-mode)"
"$PWD/build/tests/tpx_grab_screen" "$out/tour-desktop-mode.png"
touch $((left + 150)) $((top + 22))                  # the Advance tab
"$PWD/build/tests/tpx_grab_screen" "$out/tour-advance.png"
touch $((left + 360)) $((top + 22))                  # the About tab
"$PWD/build/tests/tpx_grab_screen" "$out/tour-about.png"
touch $((left + 50)) $((top + 22))                   # back to the General tab

# "3 Pt Calibration" starts Anchora on the controller's display: the finger held on each
# flashing target (where this sensor reads it), then a tap to confirm.
touch $((left + 332)) $((top + 117))
wait_for 10 pgrep -x Anchora
sleep 1
"$PWD/build/tests/tpx_grab_screen" "$out/tour-anchora.png"
for raw in "300 400" "3700 3600" "3750 380"; do
  echo "hold $raw 500ms" >&3
  sleep 1.5
done
"$PWD/build/tests/tpx_grab_screen" "$out/tour-anchora-countdown.png"
echo "tap 2048 2048 100ms" >&3
wait_for 10 bash -c '! pgrep -x Anchora'
echo "== after the three-point calibration:"
"$bin/tpxreg" query 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' | grep -E 'CP[123][XY]'
echo "== screenshots in $out"
