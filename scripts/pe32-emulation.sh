#!/usr/bin/env bash
# pe32-emulation.sh [DIR]: lets 32-bit Wine, and so the PE32 programs we ship,
# run on a machine whose kernel cannot execute i386 code. Where i386 programs
# run natively it changes nothing. Elsewhere it fetches qemu's user-mode
# emulator (qemu-user from bookworm-backports: Debian 12's own 7.2 needs about
# a minute per Wine process start) into DIR (default build/qemu), without
# installing anything system-wide, and registers it with the kernel as the
# binfmt_misc handler "vel-qemu-i386" for i386 ELF programs. It prints one
# line saying what it did. To remove the handler:
#   echo -1 > /proc/sys/fs/binfmt_misc/vel-qemu-i386
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
dir=$(realpath -m "${1:-build/qemu}")
reg=/proc/sys/fs/binfmt_misc
handler=$VEL_QEMU_HANDLER
SUDO=""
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
qemu=$dir/qemu-i386-binfmt-P
if [ ! -x "$qemu" ]; then
  apt=$dir/apt
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" \
    >"$apt/etc/sources.list"
  opts=(-o "Dir::Etc::SourceList=$apt/etc/sources.list" -o Dir::Etc::SourceParts=/nonexistent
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
conf=$dir/root/usr/share/qemu/binfmt.d/qemu-i386.conf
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
