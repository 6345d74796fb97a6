#!/usr/bin/env bash
# Installs the system for real use (as root): programs under PREFIX (default /usr/local),
# the tpx group, the machine store's folder, the udev rule, and the systemd units that scan
# the serial ports and run the driver at boot. Usage: scripts/install.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-/usr/local}
[ "$(id -u)" -eq 0 ] || { echo "install.sh: run as root (sudo)" >&2; exit 1; }

bash scripts/deps.sh
bash scripts/build.sh
cmake --install build --prefix "$prefix"
ldconfig 2>/dev/null || true  # libtpxapi.so.6 for every program

getent group tpx >/dev/null || groupadd --system tpx
install -d -m 2775 -o root -g tpx /var/lib/tpx
install -m 0644 packaging/60-tpx.rules /etc/udev/rules.d/60-tpx.rules
for unit in tpxrs232.service tpx-serial-scan.service; do
  sed "s|@PREFIX@|$prefix|g" "packaging/$unit.in" > "/etc/systemd/system/$unit"
done

if [ -d /run/systemd/system ]; then
  udevadm control --reload-rules && udevadm trigger --subsystem-match=misc --subsystem-match=tty || true
  modprobe uinput 2>/dev/null || true
  systemctl daemon-reload
  systemctl enable tpx-serial-scan.service tpxrs232.service
  echo "Installed. Start the driver with: systemctl start tpx-serial-scan tpxrs232"
else
  echo "Installed. systemd is not running here: start the driver by hand with $prefix/sbin/TpxRs232"
fi
echo "Add users who run the panel and tools to the tpx group: usermod -aG tpx USER"
