#!/usr/bin/env bash
# Installs the system for real use: programs under PREFIX (default /usr/local), the manual
# pages, the udev rule, the systemd units that scan the serial ports, run the driver and
# start the automatic services at boot, the desktop's autostart entry for the Run key; then,
# as root, the system side (packaging/tpx-setup): the tpx group, the machine store's folder,
# the first preferences (prefset: touch sounds as wave files, or beeps with --buzzer), the
# event service, the units enabled.
# With DESTDIR set the files are only staged under it (no root needed, the system is not
# touched); the target machine then runs PREFIX/lib/tpx/tpx-setup configure PREFIX as root.
# Usage: [DESTDIR=DIR] scripts/install.sh [--buzzer] [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
setup_args=()
if [ "${1:-}" = "--buzzer" ]; then setup_args+=(--buzzer); shift; fi
prefix=${1:-/usr/local}
destdir=${DESTDIR:-}
[ -n "$destdir" ] || [ "$(id -u)" -eq 0 ] || { echo "install.sh: run as root (sudo), or set DESTDIR to stage" >&2; exit 1; }

bash scripts/deps.sh
# The prefix is built in (where the system folder with the sounds and drivers/ lies).
cmake -S . -B build -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
bash scripts/build.sh
DESTDIR="$destdir" cmake --install build

if [ -n "$destdir" ]; then
  install -d -m 2755 "$destdir/var/lib/tpx"
  echo "Staged in $destdir. On the target machine, as root: $prefix/lib/tpx/tpx-setup configure $prefix"
  exit 0
fi
"$prefix/lib/tpx/tpx-setup" configure "$prefix" "${setup_args[@]}"
if [ -d /run/systemd/system ]; then
  echo "Installed. Start the drivers with: systemctl start tpx-serial-scan tpxrs232 tpxusb"
  echo "USB touch controllers: list their identifiers (lsusb) in HidIds, see man TpxRs232"
else
  echo "Installed. systemd is not running here: start the driver by hand with $prefix/sbin/TpxRs232"
fi
echo "Add users who run the panel and tools to the tpx group: usermod -aG tpx USER"
