#!/usr/bin/env bash
# The main job: installs what it needs, builds only what it runs (into build-main/; the tests
# and benchmarks are scripts/test.sh's), and runs the touch driver on the simulated
# controller with a narrated session of touches, in a private folder.
# Options are passed to tpxdemo (--drive-cursor moves the real cursor on $DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --main
bash scripts/build.sh --main tpxdemo tpx_man
exec build-main/bin/tpxdemo "$@"
