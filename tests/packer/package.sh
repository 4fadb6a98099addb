#!/usr/bin/env bash
# package.sh WORKDIR DEB ZIP: what `make package` made. The Debian package
# holds velpack, the launcher, the manual page, the bash completion, the
# CMake package and the copyright file, and once unpacked into a temporary
# root (dpkg -x) its velpack packs a setup program without --launcher and its
# completion completes velpack; the Windows zip holds velpack.exe, velexe.exe
# (the same launcher) and a README in one folder.
set -uo pipefail
work=$(realpath -m "$1") deb=$(realpath -m "$2") zip=$(realpath -m "$3")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ -f "$deb" ] || { echo "FAIL: no Debian package $deb"; exit 1; }
dpkg-deb --field "$deb" Package Architecture Depends >control.txt || fail "dpkg-deb cannot read $deb"
grep -qx 'Package: velpack' control.txt || fail "package name: $(cat control.txt)"
grep -q '^Depends: .*libc6' control.txt || fail "no dependency on the C library: $(cat control.txt)"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >contents.txt
for path in /usr/bin/velpack /usr/share/velpack/velexe.exe /usr/share/man/man1/velpack.1 \
    /usr/share/bash-completion/completions/velpack /usr/share/doc/velpack/copyright \
    /usr/lib/cmake/velpack/velpackConfig.cmake /usr/lib/cmake/velpack/velpackConfigVersion.cmake \
    /usr/lib/cmake/velpack/velpackCPack.cmake; do
    grep -qx "$path\(.gz\)\?" contents.txt || fail "$path is not in the package: $(cat contents.txt)"
done

root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x"
velpack=$root/usr/bin/velpack
"$velpack" --version | grep -qx 'velpack 1.0' || fail "the installed velpack does not run"
bash -c 'source "$1" && complete -p velpack' _ "$root/usr/share/bash-completion/completions/velpack" >/dev/null 2>&1 ||
    fail "the packaged bash completion does not complete velpack"
mkdir in
printf 'Install=Quenda\r\n' >in/quenda.zep
head -c 30000 /dev/zero | tr '\0' 'd' >in/data.bin
"$velpack" pack -q -o setup.exe in || fail "pack with the installed velpack and its own launcher"
"$velpack" verify setup.exe | grep -qx 'setup.exe: 2 entries, all sound, no Authenticode signature' ||
    fail "verify of the setup program: $("$velpack" verify setup.exe 2>&1)"
"$velpack" pack -q --launcher "$root/usr/share/velpack/velexe.exe" -o given.exe in
cmp -s setup.exe given.exe || fail "the installed velpack did not take the installed launcher"
[ "$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(hex(struct.unpack_from("<H", d, struct.unpack_from("<I", d, 60)[0] + 4)[0]))' setup.exe)" = 0x14c ] ||
    fail "the setup program is not an i386 program"

[ -f "$zip" ] || { echo "FAIL: no Windows zip $zip"; exit 1; }
unzip -Z1 "$zip" | sort >zip.txt
folder=$(basename "$zip" .zip)
printf '%s\n' "$folder/README.txt" "$folder/velexe.exe" "$folder/velpack.exe" >zip.expected
diff zip.expected <(grep -v '/$' zip.txt) >zip.diff || fail "zip contents: $(cat zip.diff)"
unzip -q "$zip" -d unzipped || fail "unzip"
cmp -s "unzipped/$folder/velexe.exe" "$root/usr/share/velpack/velexe.exe" ||
    fail "the zip's launcher is not the Debian package's"

[ "$failures" -eq 0 ] && echo "package: all checks passed"
[ "$failures" -eq 0 ]
