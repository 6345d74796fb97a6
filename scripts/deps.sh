#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need. Idempotent:
# nothing is fetched when everything is already there.
# Usage: scripts/deps.sh [--main]   --main: only what building and running the main job needs
set -euo pipefail

# What every build needs (configure, the programs, the manual pages).
packages=(
  build-essential cmake ninja-build pkg-config git ccache lld
  libsqlite3-dev
  libx11-dev libxtst-dev libxrandr2
  qt6-base-dev qt6-svg-dev libqt6svg6 libgl-dev fonts-dejavu-core
  libsdl2-dev libdbus-1-dev libhidapi-dev
  scdoc man-db
)
# What the tests, benchmarks, fuzzers and the package check need besides.
if [ "${1:-}" != "--main" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils xauth
    clang-14 clang-format-14 libfuzzer-14-dev
    dbus-daemon
    weston qt6-wayland xwayland
    dpkg-dev file
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
