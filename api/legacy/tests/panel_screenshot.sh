#!/usr/bin/env bash
# The panel Qorvix on the legacy build of the library, on an X server of its own: a
# simulated controller on COM3 held by the driver, the panel run with TPX_PLATFORM=legacy
# and the legacy library first on the loader path. Saves the screen once the panel is up.
#   bash api/legacy/tests/panel_screenshot.sh [BUILD_DIR] [DISPLAY_NUMBER] [OUT.png]
set -euo pipefail
build=$(realpath "${1:-build}")
display=":${2:-94}"
out=$(realpath -m "${3:-qorvix-legacy.png}")
bin="$build/bin"

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export TPX_REGISTRY="$work/registry.db" TPX_USER_REGISTRY="$work/user.db" TPX_RUNTIME_DIR="$work/run" \
       TPX_SYSTEM_DIR="$work/system" XDG_RUNTIME_DIR="$work/xdg" XDG_CONFIG_HOME="$work/config"
mkdir -p "$TPX_RUNTIME_DIR" "$XDG_RUNTIME_DIR" "$TPX_SYSTEM_DIR/system" && chmod 700 "$XDG_RUNTIME_DIR"
ln -s "$bin/TpxRs232" "$TPX_SYSTEM_DIR/system/TPX232.VXD"  # as installed: the daemon serves it

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
echo "# answers commands, touches nothing" >"$work/quiet.script"
"$bin/tpxsim" --register COM3 --script "$work/quiet.script" --log "$work/sim.log" >"$work/sim.out" 2>&1 & pids+=($!)
for _ in $(seq 100); do grep -q "registered as COM3" "$work/sim.out" && break; sleep 0.05; done
"$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT /t REG_DWORD /d 3 /f >/dev/null
"$bin/prefset" -audio  # the first preferences, the sound mode among them
"$bin/TpxRs232" --allow-pty --pointer "record:$work/p.log" >"$work/daemon.out" 2>"$work/daemon.log" & pids+=($!)
for _ in $(seq 200); do grep -q "host: GP9E" "$work/sim.log" 2>/dev/null && break; sleep 0.05; done

DISPLAY="$display" TPX_PLATFORM=legacy LD_LIBRARY_PATH="$build/lib/legacy" "$bin/Qorvix" >"$work/qorvix.log" 2>&1 &
pids+=($!)
sleep "${PANEL_WAIT:-4}"
DISPLAY="$display" "$build/tests/tpx_grab_screen" "$out"
echo "saved $out"
echo "--- the panel's libraries"; grep -m1 -o "[^ ]*/libtpxapi.so[^ ]*" "/proc/${pids[-1]}/maps" || true
echo "--- simulator log"; cat "$work/sim.log"
echo "--- panel log"; cat "$work/qorvix.log"
