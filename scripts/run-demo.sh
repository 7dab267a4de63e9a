#!/usr/bin/env bash
# Starts the program on the demo simulated machine (made once), or on $QUORVANE_SIM_ROOT.
# Without a display (a headless session) it runs under Xvfb.
set -euo pipefail
build=${1:-build}
shift || true
bin="$(cd "$build" && pwd)/bin"
default_root="$(cd "$build" && pwd)/demo-machine"
export QUORVANE_SIM_ROOT=${QUORVANE_SIM_ROOT:-$default_root}
# The build's own demo folder may hold leftovers that are no machine (older builds let tests write
# there); it is ours to replace. A folder the user named is never removed: winsim refuses it instead.
if [ "$QUORVANE_SIM_ROOT" = "$default_root" ] && [ -d "$default_root" ] && [ ! -f "$default_root/state/registry.json" ]; then
  rm -rf "$default_root"
fi
# A folder without the machine's registry is not a machine yet (made once, kept afterwards).
if [ ! -f "$QUORVANE_SIM_ROOT/state/registry.json" ]; then
  "$bin/winsim" --root "$QUORVANE_SIM_ROOT" init --demo
  # Short poll intervals, so that a change made with winsim raises its alert within seconds.
  prefs="$QUORVANE_SIM_ROOT/drive_c/Users/User/AppData/Roaming/Quorvane"
  mkdir -p "$prefs"
  cat > "$prefs/preferences.json" <<'JSON'
{
  "kestrine.startup_poll_seconds": 10,
  "kestrine.services_poll_seconds": 10,
  "kestrine.environment_poll_seconds": 10,
  "kestrine.scheduled_task_watch_seconds": 2
}
JSON
  echo "Demo machine made at $QUORVANE_SIM_ROOT"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  display=${XVFB_DISPLAY:-99}
  echo "No display: running under Xvfb on :$display (a screenshot: DISPLAY=:$display import -window root shot.png)"
  exec xvfb-run -n "$display" -s "-ac -screen 0 1600x1000x24" "$bin/quorvane" "$@"
fi
exec "$bin/quorvane" "$@"
