#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from what
# .clang-format makes of it; `bash scripts/check-format.sh --fix` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/vel-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/vel-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/vel-format.$$
  echo "format: run 'bash scripts/check-format.sh --fix'" >&2
  exit 1
fi
rm -f /tmp/vel-format.$$
echo "format: ${#files[@]} files as .clang-format says"
