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

# 32-bit Wine needs a kernel that runs 32-bit programs; some machines have
# that switched off, and then only 64-bit Wine works.
vel_wine32_usable() {
  [ -x /usr/lib/wine/wineserver32 ] && timeout 20 /usr/lib/wine/wineserver32 --version >/dev/null 2>&1
}

vel_wine_setup() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ "$2" = amd64 ]; then
    export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver64
    VEL_WINE=/usr/lib/wine/wine64
    VEL_WINESERVER=/usr/lib/wine/wineserver64
  else
    export WINEARCH=win32
    VEL_WINE=wine
    VEL_WINESERVER=wineserver
  fi
}
