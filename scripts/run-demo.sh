#!/usr/bin/env bash
# Starts the program on the demo simulated machine (made once), or on $QUORVANE_SIM_ROOT.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
export QUORVANE_SIM_ROOT=${QUORVANE_SIM_ROOT:-$(cd "$build" && pwd)/demo-machine}
if [ ! -d "$QUORVANE_SIM_ROOT" ]; then
  "$bin/winsim" --root "$QUORVANE_SIM_ROOT" init --demo
fi
exec "$bin/quorvane" "$@"
