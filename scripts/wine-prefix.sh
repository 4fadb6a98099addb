#!/usr/bin/env bash
# wine-prefix.sh PREFIX: creates the private Wine prefix once (32-bit, no
# add-on prompts), so that tests started in parallel find it ready.
set -euo pipefail
prefix=$(realpath -m "$1")
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$prefix/system.reg" ] && exit 0
mkdir -p "$(dirname "$prefix")"
echo "wine: creating prefix $prefix"
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a wineboot -i >/dev/null 2>&1 || true
else
  wineboot -i >/dev/null 2>&1 || true
fi
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "wine: prefix $prefix was not created" >&2; exit 1; }
