#!/usr/bin/env bash
# Builds the Debian package (prefix /usr) into build-deb/package/ and checks it.
# Install it with: apt install ./build-deb/package/tpx_VERSION_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --main
extra=()
command -v ccache >/dev/null && extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-deb -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DTPX_BUILD_TESTS=OFF -DTPX_BUILD_BENCH=OFF "${extra[@]}" >/dev/null
cmake --build build-deb -j "$(nproc)"
bash packaging/check-package.sh build-deb
mkdir -p build-deb/package
(cd build-deb && cpack -G DEB -B "$PWD/package" >/dev/null)
ls build-deb/package/*.deb
