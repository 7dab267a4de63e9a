#!/usr/bin/env bash
# The alert round trip of the Windows build under Wine, on winsim's demo machine whose C: drive
# is the Wine prefix's drive_c:
#   1. the program starts and takes its first record of the machine;
#   2. a Run value added with winsim raises the alert window;
#   3. "Reject & Revert", then "Confirm Reject" in that window;
#   4. winsim's journal holds the removal the program ran and its registry no longer the value.
# With QUORVANE_SOAK_SECONDS set, the program is then started again on what it stored, as a user's
# next start would, and runs with short poll intervals until that long after that start, collecting
# every source several times; a second round trip follows.
# Always: the program is still running at the end, its log holds no crash line, and no stored
# service is named after a column of the services listing.
# usage: alert_round_trip.sh BIN_DIR PROGRAM PREFIX      (run under Xvfb: xvfb-run -a ...)
# PROGRAM is whichever executable starts the program (the host or the plain Qt entry).
# Exit 77 (skipped) when this Wine lacks what the driver needs, told apart from a failure.
set -euo pipefail

bin=$(cd "$1" && pwd)
program=$2
export WINEPREFIX=$3
export WINEDEBUG=${WINEDEBUG:--all}
# Wine's own stand-ins for these programs are builtins; ours are the real files at their paths.
export WINEDLLOVERRIDES="mscoree,mshtml=;powershell.exe,schtasks.exe,sc.exe=n"
shots=${QUORVANE_SCREENSHOT_DIR:-$(dirname "$WINEPREFIX")}
soak_seconds=${QUORVANE_SOAK_SECONDS:-0}
mkdir -p "$shots"
skip=77

winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
step() { printf '[%s] %s\n' "$(date +%T)" "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
step "making the Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w
drive_c=$WINEPREFIX/drive_c
machine=$(winpath "$WINEPREFIX")
export QUORVANE_SIM_ROOT=$machine

# winsim's demo machine is made in a folder of its own, then laid over the prefix: its state
# beside drive_c, its files merged into drive_c by name without regard to case, as Windows would.
step "making winsim's demo machine on the prefix's drive_c"
seed=$(mktemp -d)
wine "$bin/winsim.exe" --root "$(winpath "$seed")" init --demo || fail "winsim init --demo"
python3 - "$seed" "$WINEPREFIX" <<'PY'
import os, shutil, sys
seed, prefix = sys.argv[1], sys.argv[2]
def target_dir(parent, name):
    for entry in os.listdir(parent):
        if entry.lower() == name.lower():
            return os.path.join(parent, entry)
    path = os.path.join(parent, name)
    os.mkdir(path)
    return path
def merge(src, dst):
    for name in os.listdir(src):
        s = os.path.join(src, name)
        if os.path.isdir(s):
            merge(s, target_dir(dst, name))
        else:
            existing = [e for e in os.listdir(dst) if e.lower() == name.lower()]
            for e in existing:
                os.remove(os.path.join(dst, e))
            shutil.copy2(s, os.path.join(dst, name))
merge(os.path.join(seed, "drive_c"), os.path.join(prefix, "drive_c"))
shutil.copytree(os.path.join(seed, "state"), os.path.join(prefix, "state"))
PY
rm -rf "$seed"

# winsim answers as the programs at the paths the program starts them from.
ci_dir() { # the existing spelling of a folder under drive_c, made when missing
  python3 - "$drive_c" "$1" <<'PY'
import os, sys
path = sys.argv[1]
for part in sys.argv[2].split("/"):
    match = [e for e in os.listdir(path) if e.lower() == part.lower()]
    path = os.path.join(path, match[0] if match else part)
    os.makedirs(path, exist_ok=True)
print(path)
PY
}
winsim_dlls=(Qt6Core.dll Qt6Xml.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
install_persona() {
  local dir; dir=$(ci_dir "$1")
  rm -f "$dir/$2"
  cp "$bin/winsim.exe" "$dir/$2"
  for dll in "${winsim_dlls[@]}"; do
    if [ -f "$bin/$dll" ]; then cp "$bin/$dll" "$dir/"; fi
  done
}
install_persona windows/system32/WindowsPowerShell/v1.0 powershell.exe
install_persona windows/system32 schtasks.exe
install_persona windows/system32 sc.exe

# Short poll intervals, in the program's working folder (the known roaming folder of Wine's user).
# Wine names its user after the Unix one (winsim's demo user "User" has a folder of its own there).
roaming=$drive_c/users/$(id -un)/AppData/Roaming
mkdir -p "$roaming/Quorvane"
slow_poll=30
[ "$soak_seconds" -eq 0 ] || slow_poll=10
cat > "$roaming/Quorvane/preferences.json" <<JSON
{
  "kestrine.startup_poll_seconds": 2,
  "kestrine.services_poll_seconds": $slow_poll,
  "kestrine.environment_poll_seconds": $slow_poll,
  "kestrine.scheduled_task_watch_seconds": 2
}
JSON
program_log=$roaming/Quorvane/logs/Quorvane.log

journal=$WINEPREFIX/state/journal.jsonl
collections() { # the journal's runs of one recognised collection (default: the startup programs)
  local n
  n=$(grep -c "\"recognised\":\"${1:-collect-startup-apps}\"" "$journal" 2>/dev/null) || true
  echo "${n:-0}"
}
alive() { kill -0 "$program_pid" 2>/dev/null; }
# The program is running and has not crashed: the host writes a NATIVE line for a crash, and Wine
# reports one it catches itself (a crashed process then waits for a debugger, still there).
still_sound() {
  alive || fail "the program ended ($1): $(grep -a NATIVE "$program_log" 2>/dev/null | tail -3)"
  if grep -aq 'NATIVE: Unhandled' "$program_log" 2>/dev/null; then
    fail "the program crashed ($1): $(grep -a 'NATIVE: Unhandled' "$program_log" | head -1)"
  fi
  if grep -aq 'Unhandled page fault\|Unhandled exception' "$WINEPREFIX/program.log" 2>/dev/null; then
    fail "the program crashed ($1): $(grep -a 'Unhandled' "$WINEPREFIX/program.log" | head -1)"
  fi
}
wait_for() { # seconds, description, command...
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what (not within ${seconds}s)"
    sleep 1
  done
}

start_program() {
  step "starting $(basename "$program")"
  started_at=$SECONDS
  local before; before=$(collections)
  wine "$program" >>"$WINEPREFIX/program.log" 2>&1 &
  program_pid=$!
  first_collection() { [ "$(collections)" -gt "$before" ]; }
  wait_for 180 "the program collecting the startup programs" first_collection
  sleep 5 # the first record is stored as the baseline
}
start_program

round_trip() { # the name of the Run value
  local value=$1
  step "adding the Run value $value with winsim"
  wine "$bin/winsim.exe" --root "$machine" reg set 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' \
    "$value" REG_SZ 'C:\Tools\round-trip-updater.exe' || fail "winsim reg set"

  alert_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"Quorvane ALERT"'; }
  wait_for 120 "the alert window" alert_shown
  sleep 2 # the window lays itself out and takes its place
  import -window root "$shots/quorvane-wine-alert.png" 2>/dev/null && step "screenshot: $shots/quorvane-wine-alert.png"

  # Buttons are pressed through UI Automation by their accessible names. Wine 8 registers no UI
  # Automation client; there the driver clicks the button where the window lays it out (x from the
  # bottom centre, y up from the bottom edge), and a click that misses fails the journal check below.
  press() { # name, fallback x, fallback y
    local rc=0
    wine "$bin/ui_driver.exe" press "Quorvane ALERT" "$1" 2>/dev/null || rc=$?
    case $rc in
      0) ;;
      3) step "no UI Automation client in this Wine: clicking \"$1\" by position"
         wine "$bin/ui_driver.exe" click "Quorvane ALERT" "$2" "$3" || fail "clicking \"$1\"" ;;
      *) fail "pressing \"$1\" (ui_driver exit $rc)" ;;
    esac
  }
  step "Reject & Revert, then Confirm Reject"
  press "Reject & Revert" 0 ${QUORVANE_REJECT_Y:-87}
  sleep 2
  import -window root "$shots/quorvane-wine-confirm.png" 2>/dev/null || true
  press "Confirm Reject" ${QUORVANE_CONFIRM_X:--117} ${QUORVANE_CONFIRM_Y:-40}

  # The removal's script may travel encoded, so the journal line is found by what winsim recognised.
  removed() { [ "$(collections startup-remove-registry)" -gt "$removals" ]; }
  wait_for 60 "the program removing the Run value through winsim" removed
  grep '"recognised":"startup-remove-registry"' "$journal" | tail -1 | grep -q '"exitCode":0' \
    || fail "the removal ran but did not succeed: $(grep startup-remove-registry "$journal" | tail -1)"
  if grep -q "$value" "$WINEPREFIX/state/registry.json"; then
    fail "the Run value $value is still in winsim's registry"
  fi
  alert_gone() { ! alert_shown; }
  wait_for 30 "the alert window closing" alert_gone
  removals=$(collections startup-remove-registry)
  step "round trip done: $value is gone from the machine and the alert window closed"
}

removals=0
round_trip RoundTripUpdater
still_sound "after the round trip"

if [ "$soak_seconds" -gt 0 ]; then
  step "ending the program; it starts again on the stores it wrote"
  kill "$program_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  start_program
  step "letting the program run until ${soak_seconds}s after its start"
  while [ $((SECONDS - started_at)) -lt "$soak_seconds" ]; do
    still_sound "$((SECONDS - started_at))s after its start"
    sleep 5
  done
  before=$(collections)
  sleep 8
  [ "$(collections)" -gt "$before" ] || fail "the program no longer collects the startup programs"
  still_sound "after ${soak_seconds}s"
  for source in collect-startup-apps services-listing environment-listing; do
    n=$(collections "$source")
    [ "$n" -ge 3 ] || fail "only $n runs of $source in ${soak_seconds}s"
    step "$source: $n runs"
  done
  round_trip SoakUpdater
fi

still_sound "at the end"
# The services listing's header row is no service.
services_json=$roaming/Quorvane/Services.json
[ -s "$services_json" ] || fail "no services were stored"
python3 - "$services_json" <<'PY' || fail "a stored service is named after a column of the listing"
import json, sys
def names(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key.lower() == "name" and isinstance(value, str):
                yield value
            else:
                yield from names(value)
    elif isinstance(node, list):
        for item in node:
            yield from names(item)
found = [n for n in names(json.load(open(sys.argv[1], encoding="utf-8-sig"))) if n in ("Name", "#TYPE", "")]
sys.exit(1 if found else 0)
PY
step "the program ran $((SECONDS - started_at))s without a crash"
