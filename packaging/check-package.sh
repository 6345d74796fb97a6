#!/usr/bin/env bash
# Builds the Debian package from a build folder (everything built) and checks what a
# distribution would: every program, library, unit, rule, manual page and script is in it
# at its place with its mode, the maintainer scripts set the system up and undo it, and
# nothing outside the package's own places is shipped.
# Usage: packaging/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/tpx_*.deb 2>/dev/null | head -1 || true)
[ -n "$deb" ] || fail "no package was made"
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
prefix=${prefix#/}

dpkg-deb --info "$deb" >"$work/info"
grep -q '^ Package: tpx$' "$work/info" || fail "package name"
grep -q '^ Depends:.*libqt6' "$work/info" || fail "no library dependencies found: $(grep Depends "$work/info")"
dpkg-deb --contents "$deb" | awk '{ line = $1 " " $6; if ($7 != "") line = line " " $7 " " $8; print line }' |
  sed 's| \./| /|' >"$work/contents"

# mode path, as dpkg-deb lists them.
expect() {
  grep -qxF -e "$1 $2" "$work/contents" || fail "missing or wrong mode: $1 $2 (found: $(grep -F -e " $2" "$work/contents" | head -1))"
}
for p in tpxreg tpxserial tpxsim tpxsc tpxlogon tpxsession tpxctl Sidekey prefset Portsift Qorvix Anchora Linear Screenpair eventhost; do
  expect -rwxr-xr-x "/$prefix/bin/$p"
done
for p in TpxRs232 touchsvc tpxstore tpx-store-setup; do expect -rwxr-xr-x "/$prefix/sbin/$p"; done
expect -rwxr-xr-x "/$prefix/lib/tpx/tpx-setup"
expect -rwxr-xr-x "/$prefix/lib/tpx/tpx-hid-listed"
expect -rwxr-xr-x "/$prefix/lib/tpx/tpx-legacy-events"
grep -q "^-rw-r--r-- /$prefix/lib/.*tpx/legacy/libtpxapi.so.6" "$work/contents" || fail "the legacy libtpxapi missing"
for d in TpxRs232 TPXUSB; do
  grep -q "^lrwxrwxrwx /$prefix/lib/tpx/drivers/$d -> ../../../sbin/TpxRs232$" "$work/contents" ||
    fail "the system folder does not name the driver as $d"
done
grep -q "^lrwxrwxrwx /$prefix/lib/tpx/system/TPX232.VXD -> ../../../sbin/TpxRs232$" "$work/contents" ||
  fail "the system folder does not name the virtual device"
grep -q "^-rw-r--r-- /$prefix/lib/.*libtpxapi.so.6" "$work/contents" || fail "libtpxapi missing"
for m in man8/TpxRs232.8.gz man8/touchsvc.8.gz man1/tpxctl.1.gz man1/Qorvix.1.gz man1/prefset.1.gz; do
  expect -rw-r--r-- "/$prefix/share/man/$m"
done
for u in tpxrs232.service tpxusb.service tpx-serial-scan.service tpx-services.service tpx-service@.service; do
  grep -qE "^-rw-r--r-- /(etc|$prefix/lib)/systemd/system/$u$" "$work/contents" || fail "unit $u missing"
done
for r in 60-tpx.rules 61-tpx-usb.rules; do
  grep -qE "^-rw-r--r-- /(etc|$prefix/lib)/udev/rules.d/$r$" "$work/contents" || fail "udev rule $r missing"
done
expect -rw-r--r-- /etc/xdg/autostart/tpx-logon.desktop
expect -rw-r--r-- /etc/xdg/autostart/tpx-session.desktop
expect -rw-r--r-- /etc/xdg/autostart/tpx-legacy-events.desktop
# Only the package's own places: nothing of the build tree, no store contents.
if grep -E " /(tmp|work|root|home)/| /var/lib/tpx/." "$work/contents"; then fail "stray files"; fi

# The units and the autostart entry name the installed programs.
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" --wildcards '*tpxrs232.service' '*tpxusb.service' \
  '*tpx-logon.desktop' '*61-tpx-usb.rules'
unit=$(find "$work" -path '*/systemd/system/tpxrs232.service' | head -1)
grep -q "^ExecStart=/$prefix/sbin/TpxRs232$" "$unit" || fail "the driver's unit does not start /$prefix/sbin/TpxRs232"
unit=$(find "$work" -path '*/systemd/system/tpxusb.service' | head -1)
grep -q "^ExecStart=/$prefix/sbin/TpxRs232 --usb$" "$unit" || fail "the USB driver's unit does not start TpxRs232 --usb"
grep -q "PROGRAM=\"/$prefix/lib/tpx/tpx-hid-listed " "$(find "$work" -name 61-tpx-usb.rules | head -1)" ||
  fail "the USB rule does not ask /$prefix/lib/tpx/tpx-hid-listed"
grep -q "^Exec=/$prefix/bin/tpxlogon$" "$(find "$work" -name tpx-logon.desktop | head -1)" ||
  fail "the autostart entry does not start /$prefix/bin/tpxlogon"

# The maintainer scripts: executable, set the system up as install.sh does, undo it on purge.
mkdir "$work/control"
dpkg-deb --control "$deb" "$work/control"
for s in postinst prerm postrm; do
  [ -x "$work/control/$s" ] || fail "$s missing or not executable"
  sh -n "$work/control/$s" || fail "$s is not a valid script"
done
grep -q "tpx-setup configure /$prefix" "$work/control/postinst" || fail "postinst does not set the system up"
grep -q "tpx-setup remove /$prefix" "$work/control/prerm" || fail "prerm does not stop the services"
grep -q 'rm -rf /var/lib/tpx' "$work/control/postrm" || fail "postrm does not remove the store on purge"
grep -q 'groupdel tpx' "$work/control/postrm" || fail "postrm does not remove the group on purge"
echo "check-package: $(basename "$deb") is complete"
