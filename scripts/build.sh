#!/usr/bin/env bash
# Configures and builds the project. Usage: scripts/build.sh [--sanitize | --main [TARGET...]]
# The normal build (GCC) goes to build/; the sanitizer build to build-sanitize/: clang with
# ASan + UBSan and the lock-rule analysis (-Wthread-safety) over the whole tree, tests
# included; the main job's and the try-out's build (no tests, no benchmarks; only TARGETs,
# when given) to build-main/.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
extra=()
targets=()
case "${1:-}" in
  --sanitize)
    dir=build-sanitize
    extra=(-DTPX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DTPX_BUILD_BENCH=OFF
           -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14) ;;
  --main)
    dir=build-main
    extra=(-DTPX_BUILD_TESTS=OFF -DTPX_BUILD_BENCH=OFF)
    shift
    for t in "$@"; do targets+=(--target "$t"); done ;;
esac
# ccache keeps rebuilds (a second run, the other build type) short.
command -v ccache >/dev/null && extra+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The test programs' precompiled header: ccache caches what is compiled with it only when told
# that its time stamps and macros may be trusted.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S . -B "$dir" -G Ninja "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
