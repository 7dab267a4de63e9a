#!/usr/bin/env bash
# Runs one test program on an X display of its own with a window manager and a notification
# area, so that focus really moves between windows and the tray icon is the desktop's own.
set -euo pipefail
if [ -z "${QUORVANE_ON_DESKTOP:-}" ]; then
  exec env QUORVANE_ON_DESKTOP=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trayer --edge bottom --align right --widthtype pixel --width 160 --height 32 >/dev/null 2>&1 &
tray=$!
trap 'kill "$wm" "$tray" 2>/dev/null || true' EXIT
# The test itself waits until the window manager and the tray are up.
export QT_QPA_PLATFORM=xcb
"$@"
