#!/usr/bin/env bash
# fuzz.sh BUILD_DIR: runs every fuzz_* target of the fuzz build for
# FUZZ_SECONDS (default 30) over a scratch copy of its seed corpus, so the
# committed seeds stay as they are; FUZZ_JOBS targets at a time (default: the
# number of cores). Any crash, leak or sanitizer report fails.
set -euo pipefail
build=$1
export FUZZ_SECONDS=${FUZZ_SECONDS:-30}
export FUZZ_ROOT=$(cd "$(dirname "$0")/.." && pwd)
export FUZZ_WORK=$build/fuzz-work
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$FUZZ_WORK"

run_one() {
  local target=$1 name corpus
  name=$(basename "$target"); name=${name#fuzz_}
  corpus=$FUZZ_WORK/$name
  mkdir -p "$corpus"
  if [ -d "$FUZZ_ROOT/fuzz/corpus/$name" ]; then
    cp -n "$FUZZ_ROOT/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  if "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$FUZZ_WORK/$name-" -print_final_stats=1 "$corpus" >"$FUZZ_WORK/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -o 'number_of_executed_units: [0-9]*' "$FUZZ_WORK/$name.log" | tail -1), clean"
  else
    tail -n 60 "$FUZZ_WORK/$name.log"
    echo "fuzz: $name FAILED" >&2
    return 1
  fi
}
export -f run_one

targets=()
for t in "$build"/fuzz/fuzz_*; do
  [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built"
  exit 0
fi
echo "fuzz: ${#targets[@]} targets, ${FUZZ_SECONDS}s each, $jobs at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
