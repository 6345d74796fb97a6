# A private stage for a screenshot of one of our windows, sourced by the screenshot scripts:
# its own folders and store, an X server, a simulated controller on a COM port held by the
# driver. Everything started is ended (last first) and the folder removed at exit.
#   stage_begin BUILD_DIR DISPLAY   sets $bin, $work and DISPLAY, starts Xvfb
#   stage_driver COM_NUMBER         a quiet simulated controller there, the driver holding it
#   stage_keep PID                  ends PID with the stage
stage_begin() {
  build=$(realpath "$1")
  bin="$build/bin"
  work=$(mktemp -d)
  stage_pids=()
  trap stage_end EXIT
  export TPX_REGISTRY="$work/registry.db" TPX_USER_REGISTRY="$work/user.db" TPX_RUNTIME_DIR="$work/run" \
         TPX_SYSTEM_DIR="$work/system" XDG_RUNTIME_DIR="$work/xdg" XDG_CONFIG_HOME="$work/config"
  mkdir -p "$TPX_RUNTIME_DIR" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  Xvfb "$2" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  stage_keep $!
  export DISPLAY="$2"
}

stage_keep() { stage_pids+=("$1"); }

stage_end() {
  # Last started first: a window ends as when it is closed, then the driver, ...
  for ((i = ${#stage_pids[@]} - 1; i >= 0; i--)); do
    kill "${stage_pids[i]}" 2>/dev/null || true
    wait "${stage_pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}

stage_driver() {
  echo "# answers commands, touches nothing" >"$work/quiet.script"
  "$bin/tpxsim" --register "COM$1" --script "$work/quiet.script" --log "$work/sim.log" >"$work/sim.out" 2>&1 &
  stage_keep $!
  for _ in $(seq 100); do grep -q "registered as COM$1" "$work/sim.out" && break; sleep 0.05; done
  "$bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0' /v COMPORT /t REG_DWORD /d "$1" /f >/dev/null
  "$bin/TpxRs232" --allow-pty --pointer "record:$work/p.log" >"$work/daemon.out" 2>"$work/daemon.log" &
  stage_keep $!
  for _ in $(seq 200); do grep -q "host: GP9E" "$work/sim.log" 2>/dev/null && break; sleep 0.05; done
}
