#!/usr/bin/env bash
# The main job: installs what is needed, builds, and runs the touch driver on the simulated
# controller with a narrated session of touches, in a private folder.
# Options are passed to tpxdemo (--drive-cursor moves the real cursor on $DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh
exec build/bin/tpxdemo "$@"
