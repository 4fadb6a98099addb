#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGS...]
# Runs a Windows program under Wine in the private prefix PREFIX (created on
# first use): 64-bit Wine for PE32+ programs, 32-bit Wine for PE32 ones (in a
# 64-bit prefix where i386 code is emulated, see scripts/pe32-emulation.sh).
# Exits 77 (a skipped test for CTest) when this machine cannot run 32-bit Wine.
# Without a DISPLAY it runs itself again under a virtual one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
prefix=$1
shift
arch=$(vel_wine_machine "$1")
if [ "$arch" = i386 ] && ! vel_wine32_usable; then
  echo "wine-run: this machine cannot run 32-bit programs (no kernel ia32 support and no" \
       "emulator registered: see scripts/pe32-emulation.sh); PE32 tests are skipped here" >&2
  exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$prefix" "$@"
fi
bash "$here/wine-prefix.sh" "$prefix" "$arch"
vel_wine_setup "$prefix" "$arch"
vel_wine_session_server
exec "$VEL_WINE" "$@"
