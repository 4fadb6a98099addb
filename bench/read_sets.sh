#!/bin/bash
# bench/read_sets.sh VELPACK REFERENCE LAUNCHER SETS_DIR WORK ROUNDS SET...
#
# Reading setup programs back: each SET (a folder of SETS_DIR, as
# bench/pack_sets.py makes them) is packed once at -1 by VELPACK into a setup
# program around LAUNCHER, then `verify`, `list` and `extract` of it run
# ROUNDS times by VELPACK and by REFERENCE (an earlier build), taking turns.
# Prints, per set, command and program, the median wall seconds and the
# largest peak memory (/usr/bin/time's %e and %M).
set -euo pipefail
velpack=$1 reference=$2 launcher=$3 sets=$4 work=$5 rounds=$6
shift 6
mkdir -p "$work"
raw=$work/times
: >"$raw"
for set in "$@"; do
  "$velpack" pack -q -1 --launcher "$launcher" -o "$work/$set.exe" "$sets/$set" 2>/dev/null
done
for _ in $(seq "$rounds"); do
  for set in "$@"; do
    for who in velpack reference; do
      program=$velpack
      [ "$who" = reference ] && program=$reference
      for command in verify list extract; do
        rm -rf "$work/out" && mkdir "$work/out"
        args=("$command" "$work/$set.exe")
        [ "$command" = extract ] && args=(extract -C "$work/out" "$work/$set.exe")
        /usr/bin/time -o "$work/one" -f "%e %M" "$program" "${args[@]}" >/dev/null
        echo "$set $command $who $(cat "$work/one")" >>"$raw"
      done
    done
  done
done
rm -rf "$work/out"
python3 - "$raw" <<'PY'
import collections, statistics, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    s, c, w, t, m = line.split()
    runs[(s, c, w)].append((float(t), int(m)))
print("| Set | Command | Program | Wall s (median) | Peak KiB |")
print("|---|---|---|---|---|")
for (s, c, w), r in runs.items():
    print("| %s | %s | %s | %.2f | %d |" % (s, c, w, statistics.median(t for t, _ in r), max(m for _, m in r)))
PY
