#!/usr/bin/env bash
# wine-prefix.sh PREFIX [i386|amd64]: creates the private Wine prefix once, so
# that tests started in parallel find it ready. The architecture defaults to
# the one of the build folder holding PREFIX (win64 builds are amd64).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
prefix=$(realpath -m "$1")
arch=${2:-}
if [ -z "$arch" ]; then
  if [ -f "$(dirname "$prefix")/CMakeCache.txt" ] && grep -q 'mingw-x86_64' "$(dirname "$prefix")/CMakeCache.txt"; then
    arch=amd64
  else
    arch=i386
  fi
fi
[ -f "$prefix/system.reg" ] && exit 0
if [ "$arch" = i386 ] && ! vel_wine32_usable; then
  echo "wine: 32-bit Wine cannot run on this machine; no i386 prefix made" >&2
  exit 0
fi
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/system.reg" ] && exit 0
vel_wine_setup "$prefix" "$arch"
echo "wine: creating $arch prefix $prefix"
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a "$VEL_WINE" wineboot -i >/dev/null 2>&1 || true
else
  "$VEL_WINE" wineboot -i >/dev/null 2>&1 || true
fi
"$VEL_WINESERVER" -w || true
[ -f "$prefix/system.reg" ] || { echo "wine: prefix $prefix was not created" >&2; exit 1; }
