#!/usr/bin/env bash
# wine-prefix.sh PREFIX [i386|amd64]: creates the private Wine prefix once, so
# that tests started in parallel find it ready. The architecture (the PE
# machine of the programs it will run) defaults to the one of the build folder
# holding PREFIX (win64 builds are amd64). A prefix that cannot run those
# programs (made for the other architecture, or a 64-bit one made before
# 32-bit programs could run here, whose syswow64 is empty) is made anew.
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
if [ "$arch" = i386 ] && ! vel_wine32_usable; then
  echo "wine: 32-bit Wine cannot run on this machine; no i386 prefix made" >&2
  exit 0
fi
vel_wine_setup "$prefix" "$arch"

fits() {
  [ -f "$prefix/system.reg" ] && grep -qx "#arch=$WINEARCH" "$prefix/system.reg" || return 1
  [ "$arch" = amd64 ] || [ "$WINEARCH" = win32 ] || [ -f "$prefix/drive_c/windows/syswow64/kernel32.dll" ]
}
fits && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
fits && exit 0
if [ -e "$prefix" ]; then
  echo "wine: $prefix cannot run $arch programs here; made anew"
  "$VEL_WINESERVER" -k 2>/dev/null || true
  rm -rf "$prefix"
fi
echo "wine: creating $WINEARCH prefix $prefix"
# Without a window manager Wine waits about 2 s whenever a managed window is
# hidden or destroyed; unmanaged windows do not wait.
boot='"$0" wineboot -i && "$0" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f'
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a bash -c "$boot" "$VEL_WINE" >/dev/null 2>&1 || true
else
  bash -c "$boot" "$VEL_WINE" >/dev/null 2>&1 || true
fi
"$VEL_WINESERVER" -w || true
fits || { echo "wine: prefix $prefix was not created" >&2; exit 1; }
