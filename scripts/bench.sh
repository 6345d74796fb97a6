#!/usr/bin/env bash
# Builds (optimised) and runs every benchmark, printing their tables.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
for b in build/bin/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=1
done
