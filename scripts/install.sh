#!/usr/bin/env bash
# Installs the system for real use (as root): programs under PREFIX (default /usr/local),
# the tpx group, the machine store's folder, the udev rule, the systemd units that scan
# the serial ports, run the driver and start the automatic services at boot, and the
# desktop's autostart entry for the Run key, and the first preferences (prefset: touch sounds
# as wave files, or beeps with --buzzer). Usage: scripts/install.sh [--buzzer] [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
sound=-audio
if [ "${1:-}" = "--buzzer" ]; then sound=-buzzer; shift; fi
prefix=${1:-/usr/local}
[ "$(id -u)" -eq 0 ] || { echo "install.sh: run as root (sudo)" >&2; exit 1; }

bash scripts/deps.sh
bash scripts/build.sh
cmake --install build --prefix "$prefix"
ldconfig 2>/dev/null || true  # libtpxapi.so.6 for every program

getent group tpx >/dev/null || groupadd --system tpx
store=/var/lib/tpx/registry.db
TPX_REGISTRY=$store "$prefix/bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\Tpx' >/dev/null
# The Run key, where the right-click helper registers itself for the next log-on.
TPX_REGISTRY=$store "$prefix/bin/tpxreg" add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' >/dev/null
# The first preferences: sound mode, manual right click off, where Sidekey lives. The
# double-click settings it also makes are per user: the user who ran sudo gets them too.
TPX_REGISTRY=$store "$prefix/bin/prefset" "$sound"
if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  runuser -u "$SUDO_USER" -- env -u XDG_CONFIG_HOME HOME="$home" TPX_REGISTRY=$store "$prefix/bin/prefset" "$sound" || true
fi
# The preferences' key, so the event service keeps the sound mode it is switched to.
TPX_REGISTRY=$store "$prefix/bin/tpxreg" add 'HKLM\SYSTEM\CurrentControlSet\Control\TpxApp' >/dev/null
# The machine store's files, their owners and modes; an older store is migrated.
"$prefix/sbin/tpx-store-setup" /var/lib/tpx tpx
install -m 0644 packaging/60-tpx.rules /etc/udev/rules.d/60-tpx.rules
for unit in tpxrs232.service tpx-serial-scan.service tpx-services.service tpx-service@.service; do
  sed "s|@PREFIX@|$prefix|g" "packaging/$unit.in" > "/etc/systemd/system/$unit"
done
# Log-on start: every user's desktop runs tpxlogon, which starts the Run key's commands.
install -d /etc/xdg/autostart
sed "s|@PREFIX@|$prefix|g" packaging/tpx-logon.desktop.in > /etc/xdg/autostart/tpx-logon.desktop
# The session agent: the display areas to the drivers at log-on and on every monitor change.
sed "s|@PREFIX@|$prefix|g" packaging/tpx-session.desktop.in > /etc/xdg/autostart/tpx-session.desktop
# The system folder's drivers/ names the installed daemon (its file version is read there).
install -d "$prefix/lib/tpx/drivers"
ln -sfn "$prefix/sbin/TpxRs232" "$prefix/lib/tpx/drivers/TpxRs232"

# The event service (touch sounds): registered with automatic start, as "touchsvc -i" does,
# which starts it at once too; at boot tpx-services starts it.
if ! TPX_REGISTRY=$store "$prefix/bin/tpxsc" qc "Halvane Service" >/dev/null 2>&1; then
  TPX_REGISTRY=$store "$prefix/sbin/touchsvc" -i
fi

if [ -d /run/systemd/system ]; then
  udevadm control --reload-rules && udevadm trigger --subsystem-match=misc --subsystem-match=tty || true
  modprobe uinput 2>/dev/null || true
  systemctl daemon-reload
  systemctl enable tpx-serial-scan.service tpxrs232.service tpx-services.service
  echo "Installed. Start the driver with: systemctl start tpx-serial-scan tpxrs232"
else
  echo "Installed. systemd is not running here: start the driver by hand with $prefix/sbin/TpxRs232"
fi
echo "Add users who run the panel and tools to the tpx group: usermod -aG tpx USER"
