#!/usr/bin/env bash
# The whole system tried on the desktop, in a private folder: the simulated controller, the
# driver moving the cursor of this X display, the event service with its touch sounds, the
# right-click helper Sidekey and the settings panel Qorvix. A prompt makes the simulated
# controller touch; "quit" (or Ctrl-D, Ctrl-C) ends everything that was started.
# Usage: scripts/tryout.sh [--nested] [--usb] [--script FILE]
#   --nested       run on a nested X server in a window of its own (needs Xephyr)
#   --usb          a simulated USB controller beside the serial one, with the USB driver
#   --script FILE  take the touches from FILE instead of the prompt
# Builds what it runs into build-main/ (TPX_BUILD_DIR chooses another build folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
nested=0 usb=0 script=""
while [ $# -gt 0 ]; do
  case "$1" in
    --nested) nested=1 ;;
    --usb) usb=1 ;;
    --script) script=$2; shift ;;
    *) sed -n '2,11p' "$0"; exit 2 ;;
  esac
  shift
done
build=${TPX_BUILD_DIR:-$root/build-main}
programs=(TpxRs232 tpxsim tpxreg tpxsc tpxctl touchsvc prefset Sidekey Qorvix Portsift Anchora Linear Screenpair tpx_sounds)
if [ -z "${TPX_BUILD_DIR:-}" ]; then
  bash "$root/scripts/deps.sh" --main
  bash "$root/scripts/build.sh" --main "${programs[@]}"
fi
bin=$build/bin

# The private folder: store, runtime folder, system folder with the sounds, user settings.
dir=$(mktemp -d /tmp/tpx-tryout-XXXXXX)
export TPX_REGISTRY=$dir/registry.db TPX_USER_REGISTRY=$dir/user.db TPX_RUNTIME_DIR=$dir/run
export TPX_SYSTEM_DIR=$dir/system XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/xdg
export TPX_ALLOW_PTY=1        # the driver and the scanner the panel starts agree on the simulator
export PATH=$bin:$PATH        # the panel starts the tools and the scanner by name
mkdir -p "$TPX_RUNTIME_DIR" "$TPX_SYSTEM_DIR/sounds" "$TPX_SYSTEM_DIR/drivers" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$build"/share/sounds/*.wav "$TPX_SYSTEM_DIR/sounds/"
ln -s "$bin/TpxRs232" "$TPX_SYSTEM_DIR/drivers/TpxRs232"
ln -s "$bin/TpxRs232" "$TPX_SYSTEM_DIR/drivers/TPXUSB"

pids=()
cleanup() {
  # The event service runs in a session of its own: stopped as its manager stops it.
  "$bin/tpxsc" stop-wait "Halvane Service" >/dev/null 2>&1 || true
  # The last started ends first, each before the next: the desktop programs still find the
  # driver for their end steps, the driver its controller.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$dir"
  echo "tryout: everything it started has ended; $dir removed"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
waitFor() {  # waitFor SECONDS COMMAND...: until the command succeeds
  local limit=$(($1 * 10)); shift
  for ((i = 0; i < limit; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "tryout: gave up waiting for: $*" >&2
  return 1
}

if [ $nested -eq 1 ]; then
  command -v Xephyr >/dev/null || { echo "tryout: --nested needs Xephyr (apt-get install xserver-xephyr)" >&2; exit 1; }
  Xephyr :93 -screen 1280x800 -nolisten tcp >"$dir/xephyr.log" 2>&1 &
  pids+=($!)
  export DISPLAY=:93
  waitFor 10 xdpyinfo
fi
[ -n "${DISPLAY:-}" ] || { echo "tryout: no X display (DISPLAY is empty); try --nested from a desktop" >&2; exit 1; }
unset WAYLAND_DISPLAY
size=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ && !seen {print $2; seen = 1}')
width=${size%x*} height=${size#*x}

echo "tryout: private folder $dir, display $DISPLAY (${width}x${height})"
mkfifo "$dir/touches"
exec 3<>"$dir/touches"
"$bin/tpxsim" --script - --register COM3 --log "$dir/tpxsim.log" <&3 >"$dir/tpxsim.out" 2>&1 &
pids+=($!)
waitFor 10 grep -q "registered as COM3" "$dir/tpxsim.out"
"$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT /t REG_DWORD /d 3 /f >/dev/null
"$bin/tpxreg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' >/dev/null
"$bin/prefset" -audio
"$bin/TpxRs232" --pointer xtest --pointer "record:$dir/pointer.log" >"$dir/TpxRs232.out" 2>"$dir/TpxRs232.log" &
pids+=($!)
waitFor 15 grep -q "COM3 open on" "$dir/TpxRs232.log"
echo "tryout: driver TpxRs232 running on the simulated controller (COM3)"
if [ $usb -eq 1 ]; then
  mkfifo "$dir/usb-touches"
  exec 4<>"$dir/usb-touches"
  "$bin/tpxsim" --usb --script - --log "$dir/tpxsim-usb.log" <&4 >"$dir/tpxsim-usb.out" 2>&1 &
  pids+=($!)
  waitFor 10 grep -q "USB controller on" "$dir/tpxsim-usb.out"
  "$bin/TpxRs232" --usb --simulated-hid --pointer xtest --pointer "record:$dir/pointer.log" \
    >"$dir/TpxUsbMgr.out" 2>"$dir/TpxUsbMgr.log" &
  pids+=($!)
  waitFor 15 grep -q "slot 0: protocol type" "$dir/TpxUsbMgr.log"
  echo "tryout: USB driver (TpxRs232 --usb) running on the simulated USB controller (USB_DEVICE0)"
fi
"$bin/touchsvc" -i
echo "tryout: event service \"Halvane Service\" running (touch sounds as wave files)"
"$bin/Sidekey" >"$dir/Sidekey.log" 2>&1 &
pids+=($!)
"$bin/Qorvix" >"$dir/Qorvix.log" 2>&1 &
pids+=($!)
echo "tryout: Sidekey (lower right corner) and the panel Qorvix are up. Logs: $dir"

cat <<TEXT

Make the simulated controller touch (raw coordinates 0 to 4095, or pixels with "at"):
  at X Y            tap the pixel (X, Y) of the ${width}x${height} screen
  tap X Y [MS]      tap at raw (X, Y);  hold X Y MS  press and hold (a right click after 1 s)
  drag X1 Y1 X2 Y2  drag in a straight line;  wait MS  pause the controller
  usb ACTION        the same on the simulated USB controller (with --usb): "usb at 100 100"
  sleep SECONDS     pause this prompt (a script file's way to keep everything up a while)
In another shell with the same environment (TPX_REGISTRY=$TPX_REGISTRY TPX_RUNTIME_DIR=$TPX_RUNTIME_DIR):
  $bin/tpxctl list    $bin/tpxctl get RS232_DEVICE0
The panel's "Scan RS232" finds the controller again (TPX_ALLOW_PTY=1 is set).
Type "quit" (or Ctrl-D) to stop everything.
TEXT

feed() {  # one line of the prompt or the script, given to a simulated controller
  local line=$1 to=3
  if [[ "$line" == usb\ * ]]; then
    [ $usb -eq 1 ] || { echo "tryout: no USB controller (start with --usb)" >&2; return 0; }
    line=${line#usb } to=4
  fi
  case "$line" in
    quit | exit) return 1 ;;
    "" | \#*) ;;
    sleep\ *) sleep "${line#sleep }" ;;
    at\ *)
      read -r _ x y <<<"$line"
      echo "tap $((x * 4096 / width)) $((y * 4096 / height)) 80ms" >&"$to" ;;
    *) echo "$line" >&"$to" ;;
  esac
  return 0
}
if [ -n "$script" ]; then
  while IFS= read -r line; do feed "$line" || break; done <"$script"
else
  while IFS= read -r -e -p "touch> " line; do feed "$line" || break; done
fi
