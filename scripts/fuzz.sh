#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60) from the
# seed corpus in driver/fuzz/corpus. Findings land in build-fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DTPX_FUZZ=ON -DTPX_WERROR=OFF \
  -DTPX_BUILD_TESTS=OFF -DTPX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target slot_pipeline_fuzz control_interface_fuzz hid_link_fuzz -j "$(nproc)"
mkdir -p build-fuzz/artifacts
for target in slot_pipeline control_interface hid_link; do
  work="build-fuzz/corpus/$target"
  mkdir -p "$work"
  echo "== fuzzing $target for ${seconds}s"
  "build-fuzz/bin/${target}_fuzz" "$work" "driver/fuzz/corpus/$target" \
    -max_total_time="$seconds" -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 2>&1 | tail -n 12
done
echo "fuzzing done: no findings"
