#!/usr/bin/env bash
# Builds (optimised) and runs every benchmark, printing their tables.
# Usage: scripts/bench.sh [SECONDS per latency run, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
echo "== bytes to records through decoder, mapping and report stage (one core)"
build/bin/driver_pipeline_bench --benchmark_min_time=1
echo
echo "== the driver daemon on four pseudo-terminals"
build/bin/driver_system_bench "${1:-5}"
echo
echo "== the USB link beside the serial link, and the USB driver while idle"
build/bin/usb_link_bench "${1:-5}"
echo
echo "== the API library on the driver and the simulated controller"
build/bin/api_bench
echo
echo "== the store: one controller-list pass and a names-only enumeration over 100 and 10,000 values"
build/bin/registry_bench
echo
echo "== the serial port scanner: three ports, one controller, on the driver"
build/bin/scanner_bench
echo
echo "== the event service: touch to sound, and its cost while idle"
build/bin/service_bench
echo
echo "== the full-screen tools' timer tick"
build/bin/tools_tick_bench
