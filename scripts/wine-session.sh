#!/usr/bin/env bash
# wine-session.sh COMMAND [ARGS...]: runs COMMAND (a test suite) on one virtual
# display, with every Wine prefix it uses served by one persistent wineserver
# from its first use to the end of COMMAND (see vel_wine_session_server).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
VEL_WINE_SESSION=$(mktemp -d "${TMPDIR:-/tmp}/vel-wine-session.XXXXXX")
export VEL_WINE_SESSION
end() {
  [ -f "$VEL_WINE_SESSION/prefixes" ] &&
    paste -d '\n' "$VEL_WINE_SESSION/prefixes" "$VEL_WINE_SESSION/servers" |
    while read -r prefix && read -r server; do
      WINEPREFIX=$prefix "$server" -k 2>/dev/null || true
    done
  rm -rf "$VEL_WINE_SESSION"
}
trap end EXIT
"$@"
