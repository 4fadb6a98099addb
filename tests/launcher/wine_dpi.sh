#!/usr/bin/env bash
# wine_dpi.sh PREFIX DPI PROGRAM [ARGS...]: runs PROGRAM under Wine as
# `scripts/wine.sh run` does, in a prefix of its own whose screen has DPI
# dots per inch (set once, where current Wine and older Wine read it).
set -euo pipefail
wine=$(cd "$(dirname "$0")/../../scripts" && pwd)/wine.sh
eval "$(bash "$wine" env)"
prefix=$1 dpi=$2
shift 2
arch=$(vel_wine_machine "$1")
if [ "$arch" = i386 ] && ! vel_wine32_usable; then
  echo "wine_dpi: this machine cannot run 32-bit programs (see 'scripts/wine.sh pe32'); skipped" >&2
  exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$prefix" "$dpi" "$@"
fi
bash "$wine" prefix "$prefix" "$arch"
vel_wine_setup "$prefix" "$arch"
if [ "$(cat "$prefix/.vel_dpi" 2>/dev/null)" != "$dpi" ]; then
  (
    flock 9
    "$VEL_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    "$VEL_WINE" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    "$VEL_WINESERVER" -w || true
    echo "$dpi" >"$prefix/.vel_dpi"
  ) 9>"$prefix.lock"
fi
# After the setting above, which waits for the prefix's server to end.
vel_wine_session_server
exec "$VEL_WINE" "$@"
