#!/usr/bin/env bash
# Removes what install.sh put in place. The machine store (/var/lib/tpx) and the tpx group
# stay unless --purge is given. Usage: scripts/uninstall.sh [--purge] [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
purge=0
if [ "${1:-}" = "--purge" ]; then purge=1; shift; fi
prefix=${1:-/usr/local}
[ "$(id -u)" -eq 0 ] || { echo "uninstall.sh: run as root (sudo)" >&2; exit 1; }

# The event service: stopped, then removed as "touchsvc -u" removes it.
if [ -x "$prefix/sbin/touchsvc" ]; then
  TPX_REGISTRY=/var/lib/tpx/registry.db "$prefix/bin/tpxsc" stop-wait "Halvane Service" >/dev/null 2>&1 || true
  TPX_REGISTRY=/var/lib/tpx/registry.db "$prefix/sbin/touchsvc" -u || true
fi
if [ -d /run/systemd/system ]; then
  systemctl stop 'tpx-service@*.service' 2>/dev/null || true
  systemctl disable --now tpxrs232.service tpx-serial-scan.service tpx-services.service 2>/dev/null || true
fi
rm -f /etc/systemd/system/tpxrs232.service /etc/systemd/system/tpx-serial-scan.service \
  /etc/systemd/system/tpx-services.service /etc/systemd/system/tpx-service@.service
rm -f /etc/xdg/autostart/tpx-logon.desktop /etc/xdg/autostart/tpx-session.desktop \
  /etc/xdg/autostart/tpx-legacy-events.desktop
# The right-click helper goes: neither its log-on start nor its path stays behind.
if [ -x "$prefix/bin/tpxreg" ] && [ -f /var/lib/tpx/registry.db ]; then
  export TPX_REGISTRY=/var/lib/tpx/registry.db
  "$prefix/bin/tpxreg" delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run' /v "Sidekey Service" /f >/dev/null 2>&1 || true
  "$prefix/bin/tpxreg" delete 'HKLM\SYSTEM\CurrentControlSet\Control\TpxApp' /v "Sidekey Path" /f >/dev/null 2>&1 || true
fi
rm -f "$prefix/lib/tpx/drivers/TpxRs232" "$prefix/lib/tpx/system/TPX232.VXD" "$prefix/lib/tpx/tpx-setup"
rm -f "$prefix/lib/tpx/tpx-legacy-events" "$prefix"/lib/tpx/legacy/libtpxapi.so.*
rmdir "$prefix/lib/tpx/legacy" 2>/dev/null || true
for page in "$prefix"/share/man/man1/{tpxreg,tpxserial,tpxsim,tpxsc,tpxlogon,tpxsession,tpxctl,tpxdemo,Sidekey,prefset,Portsift,Qorvix,Anchora,Linear,Screenpair,eventhost}.1.gz \
  "$prefix"/share/man/man8/{TpxRs232,touchsvc,tpxstore}.8.gz; do
  rm -f "$page"
done
rm -f "$prefix/lib/tpx/sounds/DownSound.wav" "$prefix/lib/tpx/sounds/UpSound.wav"
rmdir "$prefix/lib/tpx/drivers" "$prefix/lib/tpx/sounds" "$prefix/lib/tpx" 2>/dev/null || true
rm -f /etc/udev/rules.d/60-tpx.rules
for f in bin/tpxreg bin/tpxserial bin/tpxsim bin/tpxsc bin/tpxlogon bin/tpxsession bin/tpxctl bin/Sidekey bin/prefset bin/Portsift bin/Qorvix bin/Anchora bin/Linear bin/Screenpair bin/eventhost sbin/TpxRs232 sbin/touchsvc sbin/tpxstore sbin/tpx-store-setup include/tpxapi.h lib/pkgconfig/tpxapi.pc; do
  rm -f "$prefix/$f"
done
rm -f "$prefix"/lib/libtpxapi.so "$prefix"/lib/libtpxapi.so.*
rm -rf "$prefix/share/tpx"
ldconfig 2>/dev/null || true
[ -d /run/systemd/system ] && systemctl daemon-reload || true
if [ $purge -eq 1 ]; then
  rm -rf /var/lib/tpx
  getent group tpx >/dev/null && groupdel tpx || true
fi
echo "Uninstalled."
