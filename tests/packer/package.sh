#!/usr/bin/env bash
# package.sh WORKDIR DEB ZIP: what `make package` made. The Debian package
# holds velpack, the launcher, the manual page, the bash completion, the
# CMake package and the copyright file, and once unpacked into a temporary
# root (dpkg -x) its velpack packs a setup program without --launcher and its
# completion completes velpack; the Windows zip holds velpack.exe, velexe.exe
# (the same launcher) and a README in one folder. The CMake example project
# (tests/packer/cmake_project, built with mingw-w64) makes its setup program
# through the unpacked package both ways, and the one cpack made runs under
# Wine: it writes its files and starts the project's install.exe.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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

project=$here/cmake_project
cmake -S "$project" -B project -DCMAKE_TOOLCHAIN_FILE="$project/mingw-i686.cmake" -DCMAKE_PREFIX_PATH="$root/usr" \
    >project.log 2>&1 || fail "configure the CMake project against the package: $(cat project.log)"
cmake --build project --target setup >>project.log 2>&1 || fail "velpack_add_setup's target: $(cat project.log)"
(cd project && cpack -G External) >>project.log 2>&1 || fail "cpack -G External: $(cat project.log)"
for made in setup.exe quenda-setup.exe; do
    "$velpack" verify "project/$made" >"$made.verify" 2>&1 &&
        grep -qx "project/$made: 3 entries, all sound, no Authenticode signature" "$made.verify" ||
        fail "the project's $made: $(cat "$made.verify")"
done
prefix=$work/wineprefix
bash "$here/../../scripts/wine.sh" run "$prefix" project/quenda-setup.exe auto=1 >setup-run.log 2>&1
status=$?
if [ $status -eq 77 ]; then
    echo "package: 32-bit Wine cannot run here: the project's setup program was not run"
else
    [ $status -eq 0 ] || fail "the project's setup program under Wine: exit $status: $(cat setup-run.log)"
    # install.exe is started last and not waited for.
    for _ in $(seq 60); do
        marker=$(find "$prefix/drive_c/users" -name quenda-installed.txt 2>/dev/null | head -n 1)
        [ -n "$marker" ] && [ -s "$marker" ] && break
        sleep 1
    done
    [ -n "$marker" ] && grep -q 'install.exe.*auto=1' "$marker" ||
        fail "the project's install.exe did not run: $(cat setup-run.log)"
fi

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
