#!/usr/bin/env bash
# wine.sh COMMAND [ARGS...]: Wine for the tests, the demonstration and the
# benchmarks, always in a private prefix (no add-on prompts, no debug output,
# never the user's ~/.wine).
#   run PREFIX PROGRAM [ARGS...]  runs a Windows program in PREFIX (created
#                                 on first use); exits 77 (a skipped test for
#                                 CTest) where that program cannot run here
#   prefix PREFIX [i386|amd64]    creates PREFIX once, before tests start in parallel
#   session COMMAND [ARGS...]     runs a test suite on one virtual display, each
#                                 prefix it uses served by one wineserver
#   pe32 [DIR]                    sets up qemu's i386 emulator where the kernel
#                                 cannot run i386 code (default DIR build/qemu)
#   machine FILE                  prints i386 or amd64, FILE's PE machine
#   pe32-emulated                 succeeds where i386 code runs through that emulator
#   wine32-usable                 succeeds where 32-bit Wine runs, natively or emulated
#   env                           prints the functions below, for scripts of
#                                 their own: eval "$(bash scripts/wine.sh env)"
self=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")

# vel_wine_machine FILE prints i386 or amd64 (the PE machine).
vel_wine_machine() {
  local off machine
  off=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  machine=$(od -An -tx2 -j$((off + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  case $machine in
    8664) echo amd64 ;;
    *) echo i386 ;;
  esac
}

# The binfmt_misc handler that `wine.sh pe32` registers where the kernel
# cannot run i386 programs itself.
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

# vel_wine_setup PREFIX ARCH exports the environment of the private prefix.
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

# Inside `wine.sh session`, each prefix's wineserver is started once,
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

# prefix PREFIX [i386|amd64]: the architecture (the PE machine of the programs
# it will run) defaults to the one of the build folder holding PREFIX (win64
# builds are amd64). A prefix that cannot run those programs (made for the
# other architecture, or a 64-bit one made before 32-bit programs could run
# here, whose syswow64 is empty) is made anew.
wine_prefix() {
  local prefix arch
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
  local boot='"$0" wineboot -i && "$0" reg add "HKCU\\Software\\Wine\\X11 Driver" /v Managed /t REG_SZ /d N /f'
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a bash -c "$boot" "$VEL_WINE" >/dev/null 2>&1 || true
  else
    bash -c "$boot" "$VEL_WINE" >/dev/null 2>&1 || true
  fi
  "$VEL_WINESERVER" -w || true
  fits || { echo "wine: prefix $prefix was not created" >&2; exit 1; }
}

# run PREFIX PROGRAM [ARGS...]: 64-bit Wine for PE32+ programs, 32-bit Wine
# for PE32 ones (in a 64-bit prefix where i386 code is emulated). Without a
# DISPLAY it runs itself again under a virtual one.
wine_run() {
  local prefix=$1 arch
  shift
  arch=$(vel_wine_machine "$1")
  if [ "$arch" = i386 ] && ! vel_wine32_usable; then
    echo "wine run: this machine cannot run 32-bit programs (no kernel ia32 support and no" \
         "emulator registered: see 'scripts/wine.sh pe32'); PE32 tests are skipped here" >&2
    exit 77
  fi
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$self" run "$prefix" "$@"
  fi
  bash "$self" prefix "$prefix" "$arch"
  vel_wine_setup "$prefix" "$arch"
  vel_wine_session_server
  exec "$VEL_WINE" "$@"
}

# session COMMAND [ARGS...]: COMMAND's status, every server it started ended.
wine_session() {
  set +e
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$self" session "$@"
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
}

# pe32 [DIR]: lets 32-bit Wine, and so the PE32 programs we ship, run on a
# machine whose kernel cannot execute i386 code. Where i386 programs run
# natively it changes nothing. Elsewhere it fetches qemu's user-mode emulator
# (qemu-user from bookworm-backports: Debian 12's own 7.2 needs about a
# minute per Wine process start) into DIR, without installing anything
# system-wide, and registers it with the kernel as the binfmt_misc handler
# "vel-qemu-i386" for i386 ELF programs. It prints one line saying what it
# did. To remove the handler:
#   echo -1 > /proc/sys/fs/binfmt_misc/vel-qemu-i386
wine_pe32() {
  local dir reg=/proc/sys/fs/binfmt_misc handler=$VEL_QEMU_HANDLER SUDO=""
  dir=$(realpath -m "${1:-build/qemu}")
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  fail() { echo "pe32: $*" >&2; exit 1; }

  [ -x /usr/lib/wine/wineserver32 ] || fail "32-bit Wine (wine32:i386) is not installed; run scripts/setup.sh"
  if vel_pe32_emulated; then
    vel_wine32_usable || fail "the binfmt handler $handler is registered but i386 programs still fail"
    echo "pe32: i386 programs run through qemu ($(sed -n 's/^interpreter //p' "$reg/$handler"), binfmt handler $handler)"
    exit 0
  fi
  if vel_wine32_usable; then
    echo "pe32: i386 programs run natively here; nothing changed"
    exit 0
  fi

  # The emulator, from the machine's own Debian mirror, in a private apt
  # configuration: the system's sources and package state stay untouched.
  local mirror
  mirror=$(
    {
      grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | sed 's/\[[^]]*\]//' |
        awk '$3 == "bookworm" { print $2 }'
      # deb822 files: a URIs line whose stanza lists the bookworm suite.
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && awk 'BEGIN { RS = ""; FS = "\n" }
          / bookworm( |\n|$)/ { for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, u, " "); print u[2] } }' "$f"
      done
    } | head -n 1
  )
  [ -n "$mirror" ] || fail "no Debian bookworm source in /etc/apt to fetch qemu-user from"
  local qemu=$dir/qemu-i386-binfmt-P
  if [ ! -x "$qemu" ]; then
    local apt=$dir/apt
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" \
      >"$apt/etc/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/etc/sources.list" -o Dir::Etc::SourceParts=/nonexistent
      -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Architectures::=amd64"
      -o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq)
    apt-get "${opts[@]}" update || fail "could not read bookworm-backports from $mirror"
    (cd "$apt" && apt-get "${opts[@]}" download qemu-user/bookworm-backports) ||
      fail "could not download qemu-user from bookworm-backports"
    rm -rf "$dir/root"
    dpkg-deb -x "$apt"/qemu-user_*.deb "$dir/root"
    # qemu knows from the "-binfmt-P" ending that the kernel passes the
    # program's own argv[0] (the P flag).
    cp "$dir/root/usr/bin/qemu-i386" "$qemu.tmp" && mv "$qemu.tmp" "$qemu"
  fi
  local conf=$dir/root/usr/share/qemu/binfmt.d/qemu-i386.conf version magic mask
  [ -f "$conf" ] || fail "$conf is missing from the qemu-user package"
  version=$("$dir/root/usr/bin/qemu-i386" --version | sed -n '1s/.*version \([^ ]*\).*/\1/p')

  # The package's own magic and mask (i386 ELF executables and shared objects);
  # flags O (the kernel opens the program), P (argv[0] kept), F (the emulator is
  # opened now, so it keeps working inside any mount namespace or chroot).
  IFS=: read -r _ _ _ _ magic mask _ _ <"$conf"
  [ -e "$reg/register" ] || $SUDO mount -t binfmt_misc binfmt_misc "$reg" ||
    fail "cannot mount binfmt_misc on $reg"
  [ -e "$reg/$handler" ] && { echo -1 | $SUDO tee "$reg/$handler" >/dev/null; }
  printf ':%s:M::%s:%s:%s:OPF' "$handler" "$magic" "$mask" "$qemu" | $SUDO tee "$reg/register" >/dev/null ||
    fail "the kernel refused the binfmt handler $handler"
  vel_wine32_usable || fail "i386 programs still fail with the binfmt handler $handler ($qemu)"
  echo "pe32: this kernel cannot run i386 programs: registered binfmt handler $handler ->" \
    "$qemu (qemu-user $version); remove it with: echo -1 > $reg/$handler"
}

set -euo pipefail
command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  run) wine_run "$@" ;;
  prefix) wine_prefix "$@" ;;
  session) wine_session "$@" ;;
  pe32) wine_pe32 "$@" ;;
  machine) vel_wine_machine "$1" ;;
  pe32-emulated) vel_pe32_emulated ;;
  wine32-usable) vel_wine32_usable ;;
  env)
    echo "VEL_QEMU_HANDLER=$VEL_QEMU_HANDLER"
    declare -f vel_wine_machine vel_pe32_emulated vel_wine32_usable vel_wine_setup vel_wine_session_server
    ;;
  *)
    sed -n '2,17p' "$self" >&2
    exit 2
    ;;
esac
