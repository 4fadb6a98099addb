#!/usr/bin/env bash
# fuzz.sh BUILD_DIR: runs every fuzz_* target of the fuzz build for
# FUZZ_SECONDS (default 30) over a scratch copy of its seed corpus, so the
# committed seeds stay as they are. Any crash, leak or sanitizer report fails.
set -euo pipefail
build=$1
seconds=${FUZZ_SECONDS:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$build/fuzz-work
mkdir -p "$work"
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target"); name=${name#fuzz_}
  corpus=$work/$name
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$name" ] && cp -n "$root/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$name-" -print_final_stats=1 "$corpus" >"$work/$name.log" 2>&1 || {
    tail -n 60 "$work/$name.log"; echo "fuzz: $name FAILED" >&2; exit 1; }
  grep -E 'stat::number_of_executed_units' "$work/$name.log" || true
done
[ $found -eq 1 ] || echo "fuzz: no targets built"
