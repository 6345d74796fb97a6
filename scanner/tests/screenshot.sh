#!/usr/bin/env bash
# Portsift's window as a user sees it, on an X server of its own: a simulated controller
# on COM5, the driver holding it, then Portsift scanning. Saves the screen after the scan.
#   bash scanner/tests/screenshot.sh [BUILD_DIR] [DISPLAY_NUMBER] [OUT.png]
set -euo pipefail
build=$(realpath "${1:-build}")
display=":${2:-92}"
out=$(realpath -m "${3:-portsift.png}")
bin="$build/bin"

work=$(mktemp -d)
pids=()
cleanup() {
  # Last started first: Portsift ends as when its window is closed, then the driver, ...
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export TPX_REGISTRY="$work/registry.db" TPX_USER_REGISTRY="$work/user.db" TPX_RUNTIME_DIR="$work/run" \
       TPX_SYSTEM_DIR="$work/system" XDG_RUNTIME_DIR="$work/xdg" XDG_CONFIG_HOME="$work/config"
mkdir -p "$TPX_RUNTIME_DIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
echo "# answers commands, touches nothing" >"$work/quiet.script"
"$bin/tpxsim" --register COM5 --script "$work/quiet.script" --log "$work/sim.log" >"$work/sim.out" 2>&1 & pids+=($!)
for _ in $(seq 100); do grep -q "registered as COM5" "$work/sim.out" && break; sleep 0.05; done
"$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT /t REG_DWORD /d 5 /f >/dev/null
"$bin/TpxRs232" --allow-pty --pointer "record:$work/p.log" >"$work/daemon.out" 2>"$work/daemon.log" & pids+=($!)
for _ in $(seq 200); do grep -q "host: GP9E" "$work/sim.log" 2>/dev/null && break; sleep 0.05; done

DISPLAY="$display" "$bin/Portsift" --allow-pty & pids+=($!)
# The scan ends with the report-mode command the driver's controller gets.
for _ in $(seq 200); do grep -q "host: MS" "$work/sim.log" && break; sleep 0.05; done
sleep 0.5
DISPLAY="$display" "$build/tests/tpx_grab_screen" "$out"
echo "saved $out"
echo "--- the device key"; "$bin/tpxreg" query 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT
echo "--- simulator log"; cat "$work/sim.log"
