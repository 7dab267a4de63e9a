#!/usr/bin/env bash
# Formats the C++ sources with the tree's .clang-format; with --check, lists the files that differ
# and fails instead of changing them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:tests/data/**')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'Not formatted (run make format):\n'; printf '  %s\n' "${bad[@]}"
    exit 1
  fi
  echo "format-check: ${#files[@]} files formatted"
  exit 0
fi
clang-format -i "${files[@]}"
