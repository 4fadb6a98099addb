#!/usr/bin/env bash
# bench.sh BUILD_DIR: runs every bench_* program of the benchmark build.
set -euo pipefail
build=$1
found=0
for prog in "$build"/bench/bench_*; do
  [ -x "$prog" ] || continue
  found=1
  echo "== $(basename "$prog")"
  "$prog" --benchmark_counters_tabular=true
done
[ $found -eq 1 ] || echo "bench: no benchmark programs built"
