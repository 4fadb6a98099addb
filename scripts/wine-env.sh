# Sourced by the Wine scripts. vel_wine_machine FILE prints i386 or amd64 (the
# PE machine); vel_wine_setup PREFIX ARCH exports the environment of a private
# prefix: no add-on prompts, no debug output, never the user's ~/.wine.
vel_wine_machine() {
  local off machine
  off=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  machine=$(od -An -tx2 -j$((off + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  case $machine in
    8664) echo amd64 ;;
    *) echo i386 ;;
  esac
}

# The binfmt_misc handler that scripts/pe32-emulation.sh registers where the
# kernel cannot run i386 programs itself.
VEL_QEMU_HANDLER=vel-qemu-i386
vel_pe32_emulated() {
  grep -qsx enabled "/proc/sys/fs/binfmt_misc/$VEL_QEMU_HANDLER"
}

# 32-bit Wine needs a kernel that runs 32-bit programs, natively or through
# the emulator above; without either only 64-bit Wine works.
# wineserver32 is an i386 ELF program that every 32-bit Wine installation has.
vel_wine32_usable() {
  [ -x /usr/lib/wine/wineserver32 ] && timeout 20 /usr/lib/wine/wineserver32 --version >/dev/null 2>&1
}

# Where i386 programs are emulated, PE32 programs run in a 64-bit prefix
# (WoW64): its wineserver and 64-bit helpers stay native and only the 32-bit
# processes go through qemu; an emulated wineserver32 makes every start slower.
vel_wine_setup() {
  # No add-on prompts, and no crash debugger: a program that crashes ends at
  # once with its message instead of waiting for an answer on the display.
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
  if [ "$2" = amd64 ] || vel_pe32_emulated; then
    export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
    VEL_WINE=/usr/lib/wine/wine64
    VEL_WINESERVER=/usr/lib/wine/wineserver64
  else
    export WINEARCH=win32
    unset WINELOADER WINESERVER
    VEL_WINE=wine
    VEL_WINESERVER=wineserver
  fi
}

# Inside scripts/wine-session.sh, each prefix's wineserver is started once,
# persistent and with no test's standard streams, and ended with the session:
# tests then share one server and one display that outlive every one of them,
# and no test waits for another's processes to end.
vel_wine_session_server() {
  [ -n "${VEL_WINE_SESSION:-}" ] || return 0
  (
    flock 8
    grep -qxF "$WINEPREFIX" "$VEL_WINE_SESSION/prefixes" 2>/dev/null && exit 0
    setsid "$VEL_WINESERVER" -p </dev/null >/dev/null 2>&1 8>&- || true
    # Wine's own services start with the server's first program and keep its
    # standard streams: here that is this boot, not a test whose end CTest
    # would then wait for until the session ends.
    "$VEL_WINE" wineboot </dev/null >/dev/null 2>&1 8>&- || true
    printf '%s\n' "$WINEPREFIX" >>"$VEL_WINE_SESSION/prefixes"
    printf '%s\n' "$VEL_WINESERVER" >>"$VEL_WINE_SESSION/servers"
  ) 8>>"$VEL_WINE_SESSION/lock"
}
