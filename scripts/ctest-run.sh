#!/usr/bin/env bash
# ctest-run.sh [CTEST ARGS...]: runs CTest in the current build folder, output
# on failure, and prints what every skipped test said about why it skipped.
set -uo pipefail
ctest --output-on-failure "$@" 2>&1 | tee ctest-run.log
status=${PIPESTATUS[0]}
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' ctest-run.log)
for t in $skipped; do
  echo "skipped $t:"
  awk -v t="$t" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " t "$" { mine = 1; next }
    mine && /^<end of output>$/ { exit }
    mine && out { print "  " $0 }
    mine && /^-+$/ { out = 1 }' Testing/Temporary/LastTest.log
done
exit "$status"
