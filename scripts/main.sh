#!/usr/bin/env bash
# The main job: installs what is needed, builds, and runs a session on a private store.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh

work=$(mktemp -d /tmp/tpx-main-XXXXXX)
trap 'rm -rf "$work"' EXIT
export TPX_REGISTRY="$work/registry.db" TPX_USER_REGISTRY="$work/user.db" TPX_RUNTIME_DIR="$work/run"

echo "Private store: $TPX_REGISTRY (the machine's own state is not touched)"
echo
key='HKLM\SYSTEM\CurrentControlSet\Control\Tpx\RS232\Device0'
set -x
build/bin/tpxreg add "$key" /v COMPORT /t REG_DWORD /d 3
build/bin/tpxreg add "$key" /v ReportMode /t REG_DWORD /d 2
build/bin/tpxreg query 'hklm\system\currentcontrolset\control\tpx\rs232\device0'
