#!/usr/bin/env bash
# winsim.exe under Wine answers byte for byte as the Linux winsim on the same machine: the same
# standard output, standard error and exit code for the listings the program reads.
# usage: winsim_same_bytes.sh BIN_DIR LINUX_WINSIM     (WINEPREFIX set; exit 77 without a Linux winsim)
set -uo pipefail

bin=$(cd "$1" && pwd)
linux_winsim=$2
if [ ! -x "$linux_winsim" ]; then
  echo "SKIP: no Linux winsim at $linux_winsim (make build makes it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

machine=$work/machine
"$linux_winsim" --root "$machine" init --demo >/dev/null || { echo "FAIL: winsim init --demo"; exit 1; }

status=0
compare() { # name, arguments after the machine...
  local name=$1; shift
  "$linux_winsim" --root "$machine" "$@" >"$work/linux.out" 2>"$work/linux.err"
  local linux_rc=$?
  wine "$bin/winsim.exe" --root "$(winpath "$machine")" "$@" >"$work/wine.out" 2>"$work/wine.err"
  local wine_rc=$?
  if [ ! -s "$work/linux.out" ] && [ ! -s "$work/linux.err" ]; then
    echo "FAIL: $name: the Linux winsim answered nothing"; status=1; return
  fi
  local failed=0
  for stream in out err; do
    if ! cmp -s "$work/linux.$stream" "$work/wine.$stream"; then
      echo "FAIL: $name: std$stream differs (Linux $(wc -c <"$work/linux.$stream") bytes," \
           "Wine $(wc -c <"$work/wine.$stream") bytes)"
      cmp "$work/linux.$stream" "$work/wine.$stream" | head -1
      diff <(od -c "$work/linux.$stream" | head -20) <(od -c "$work/wine.$stream" | head -20) | head -20
      failed=1
    fi
  done
  if [ "$linux_rc" != "$wine_rc" ]; then
    echo "FAIL: $name: exit code $linux_rc on Linux, $wine_rc under Wine"; failed=1
  fi
  [ $failed -eq 0 ] || { status=1; return; }
  echo "ok: $name ($(wc -c <"$work/linux.out") bytes out, $(wc -c <"$work/linux.err") bytes err)"
}

# The program's own services listing, as its collector starts it.
compare "the services listing" powershell -NoProfile -NonInteractive -Command \
  "[Console]::OutputEncoding=[System.Text.UTF8Encoding]::new(\$false);Get-CimInstance win32_service  | select *,@{n='NameBase64';e={\$c=([string]\$_.Name).ToCharArray();\$b=[byte[]]::new(\$c.Length*2);[Buffer]::BlockCopy(\$c,0,\$b,0,\$b.Length);[Convert]::ToBase64String(\$b)}} | ConvertTo-CSV"
compare "the tasks listing" schtasks /query /fo CSV /v
compare "an error on standard error" powershell -NoProfile -NonInteractive -Command 'Get-NoSuchThing'
compare "winsim's own listing of services" service list
exit $status
