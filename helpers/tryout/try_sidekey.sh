#!/usr/bin/env bash
# The right-click helper tried as a new user would, in a private folder under Xvfb: the
# driver on the simulated controller driving the X server (--pointer xtest), prefset -audio,
# Set_MRightClick_App(1), a tap on the floating button, a tap elsewhere (a right click
# there), ManualRight while the helper runs and after it is closed. Screenshots go to OUTDIR.
# Usage: helpers/tryout/try_sidekey.sh [OUTDIR]   (display :91, or TPX_TRY_DISPLAY)
# Needs a build: cmake --build build --target TpxRs232 tpxsim tpxreg prefset Sidekey
#                tpx_mrightclick_app tpx_grab_screen
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/bin
tests=$root/build/tests
out=${1:-/tmp/sidekey-try}
mkdir -p "$out"
dir=$(mktemp -d /tmp/tpx-try-XXXXXX)
export TPX_REGISTRY=$dir/registry.db TPX_USER_REGISTRY=$dir/user.db TPX_RUNTIME_DIR=$dir/run
export TPX_SYSTEM_DIR=$dir/system XDG_RUNTIME_DIR=$dir/xdg XDG_CONFIG_HOME=$dir/config
mkdir -p "$TPX_RUNTIME_DIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export DISPLAY=${TPX_TRY_DISPLAY:-:91}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
say() { printf '\n== %s\n' "$*"; }
waitFor() {  # waitFor SECONDS COMMAND...: until the command succeeds
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "gave up waiting for: $*" >&2
  return 1
}
app='HKLM\SYSTEM\CurrentControlSet\Control\TpxApp'
manualRight() { "$bin/tpxreg" query "$app" /v ManualRight | grep ManualRight; }
# Raw controller coordinates (0 to 4095) of a screen pixel on the 1024 x 768 screen.
touch() { echo "tap $(($1 * 4096 / 1024)) $(($2 * 4096 / 768)) 80ms" >&3; }

Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
pids+=($!)
waitFor 10 xdpyinfo

say "the controller on the simulator, the driver on it driving the X server"
mkfifo "$dir/sim.actions"
exec 3<>"$dir/sim.actions"
"$bin/tpxsim" --script - --register COM3 --log "$dir/sim.log" <&3 >"$dir/sim.out" 2>&1 &
pids+=($!)
waitFor 10 grep -q "registered as COM3" "$dir/sim.out"
"$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT /t REG_DWORD /d 3 /f
"$bin/TpxRs232" --allow-pty --pointer xtest --pointer "record:$dir/p.log" >"$dir/daemon.out" 2>"$dir/daemon.log" &
pids+=($!)
waitFor 15 grep -q "host: GP9E" "$dir/sim.log"
xev -root -event button >"$dir/xev.log" 2>&1 &
pids+=($!)

say "prefset -audio (the Run key made as installation makes it)"
"$bin/tpxreg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' >/dev/null
"$bin/prefset" -audio
"$bin/tpxreg" query "$app"

say "Set_MRightClick_App(1)"
"$tests/tpx_mrightclick_app" 1
waitFor 10 sh -c 'xwininfo -root -tree | grep -q "\"RClick\""'
sleep 0.5
xwininfo -root -tree | grep '"RClick"'
window=$(xwininfo -root -tree | grep '"RClick"' | awk '{print $1}' | head -1)
xwininfo -id "$window" | grep -E "Absolute|Width|Height"
manualRight
"$bin/tpxreg" query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
shot() {  # the whole screen, and the corner enlarged three times
  "$tests/tpx_grab_screen" "$out/sidekey-$1.png"
  "$tests/tpx_grab_screen" "$out/sidekey-$1-corner.png" 904 618 120 120 3
}
shot idle

say "a tap on the floating button (pixel 984, 698), then one elsewhere (pixel 300, 200)"
touch 984 698
sleep 1
shot armed
records=$(wc -l <"$dir/p.log")
touch 300 200
sleep 1.5
echo "pointer records of the second tap:"
tail -n +"$((records + 1))" "$dir/p.log"
echo "what the X server saw at the root window:"
grep -E "ButtonPress|ButtonRelease|button [0-9]" "$dir/xev.log" | sed -n '1,40p' | grep -E "Button|button" || true
shot after

say "ManualRight while it runs, then after the helper is closed"
manualRight
pid=$(xprop -id "$window" _NET_WM_PID | awk '{print $3}')
echo "closing Sidekey (process $pid) as the desktop does at log-off (SIGTERM)"
kill -TERM "$pid"
waitFor 10 sh -c "! kill -0 $pid"
manualRight
echo
echo "screenshots in $out: sidekey-{idle,armed,after}.png and the corner of each, enlarged (-corner.png)"
