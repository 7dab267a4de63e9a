#!/usr/bin/env bash
# Runs one Windows test executable under Wine. A test that Wine could not even start (several
# tests starting at once against a wineserver that is still coming up) prints no test banner:
# that start is tried once more, so a failure here is always the test's own.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() { wine "$@" 2>&1 | tee "$log"; return "${PIPESTATUS[0]}"; }
run "$@"
rc=$?
if [ "$rc" -ne 0 ] && ! grep -q -e '\[==========\]' -e '\*\*\*\*\*\*\*\*\* Start testing' "$log"; then
  echo "wine-test: Wine did not start $(basename "$1") (exit $rc); starting it once more"
  wineserver -w 2>/dev/null || true
  run "$@"
  rc=$?
fi
exit "$rc"
