#!/usr/bin/env bash
# install.sh WORKDIR BUILD STUB [RUNNER...]: installs BUILD's velpack with
# `cmake --install` into a fresh prefix and makes a setup program there without
# --launcher: the launcher installed into share/velpack (Windows builds install
# their own; the native build is given STUB), then one beside velpack, which
# comes first. Also: the message naming both places when neither holds one,
# the manual page (native) carrying every option of --help, the bash
# completion (native) completing velpack, the CMake package's files in
# lib/cmake/velpack, and velpack in the build tree with the launcher beside
# it. RUNNER (the Wine runner and its prefix) runs velpack.exe.
set -uo pipefail
work=$1 build=$2 stub=$3
shift 3
runner=("$@")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component velpack >install.log 2>&1 ||
    { echo "FAIL: cmake --install: $(cat install.log)"; exit 1; }
program=$prefix/bin/velpack
[ ${#runner[@]} -gt 0 ] && program=$prefix/bin/velpack.exe
[ -f "$program" ] || { echo "FAIL: $program was not installed"; exit 1; }
for file in velpackConfig.cmake velpackConfigVersion.cmake velpackCPack.cmake; do
    [ -f "$prefix/lib/cmake/velpack/$file" ] || fail "the CMake package's $file was not installed"
done
velpack() { "${runner[@]}" "$program" "$@"; }

# The Wine runner answers 77 where it cannot run a program of that machine.
velpack --version >/dev/null 2>&1
status=$?
[ $status -eq 77 ] && { echo "SKIP: Wine cannot run velpack here"; exit 77; }
[ $status -eq 0 ] || fail "installed velpack --version: exit $status"

# The x86_64 twin build's launcher is PE32+: only with --allow-pe32plus.
allow=()
machine() { python3 "$here/pe_machine.py" "$1"; }

mkdir in
printf 'first' >in/a.txt
head -c 20000 /dev/zero | tr '\0' 'q' >in/b.bin

shared=$prefix/share/velpack/velexe.exe
if [ ${#runner[@]} -eq 0 ]; then
    [ -e "$shared" ] && fail "the native test build installed a launcher it was not given"
    velpack pack -q -o none.exe in 2>none.err
    [ $? -eq 2 ] || fail "pack without a launcher should fail"
    grep -qF "velpack: error: no launcher: velexe.exe is neither beside velpack (in $prefix/bin) nor in $prefix/share/velpack; give one with --launcher STUB (or use --payload-only)" none.err ||
        fail "no-launcher message: $(cat none.err)"
    mkdir -p "$(dirname "$shared")" && cp "$stub" "$shared"

    man=$prefix/share/man/man1/velpack.1
    if [ -f "$man" ]; then
        sed 's/\\-/-/g; s/\\e/\\/g' "$man" >man.txt
        grep -q '^\.TH VELPACK 1 ' man.txt || fail "velpack.1 has no title line"
        velpack --help | grep -o -- '--[a-z0-9-]*' | sort -u | while read -r option; do
            grep -qF -- "$option" man.txt || echo "$option"
        done >missing.txt
        [ -s missing.txt ] && fail "velpack.1 lacks options of --help: $(cat missing.txt)"
    else
        fail "velpack.1 was not installed"
    fi
    completion=$prefix/share/bash-completion/completions/velpack
    if [ -f "$completion" ]; then
        bash -c 'source "$1" && complete -p velpack' _ "$completion" >/dev/null 2>&1 ||
            fail "the installed bash completion does not complete velpack"
    else
        fail "the bash completion was not installed"
    fi
else
    [ -f "$shared" ] || fail "the launcher was not installed into share/velpack"
fi
[ "$(machine "$shared")" = 0x8664 ] && allow=(--allow-pe32plus)

if [ ${#allow[@]} -gt 0 ]; then
    velpack pack -q -o refused.exe in 2>refused.err
    [ $? -eq 1 ] || fail "a PE32+ launcher was taken without --allow-pe32plus"
    grep -q 'is a 64-bit (PE32+) program; the launcher is a 32-bit PE32 program' refused.err ||
        fail "PE32+ message: $(cat refused.err)"
fi
velpack pack -q "${allow[@]}" -o shared.exe in || fail "pack with the launcher in share/velpack"
velpack pack -q "${allow[@]}" --launcher "$shared" -o given.exe in || fail "pack with --launcher"
cmp -s shared.exe given.exe || fail "the launcher in share/velpack gave another setup program"
velpack list shared.exe | tr -d '\r' >list.out || fail "list of the setup program"
[ "$(grep $'\t' list.out | cut -f 6 | tr '\n' ' ')" = "a.txt b.bin " ] || fail "list: $(cat list.out)"
grep -qx 'shared.exe: 2 entries, no Authenticode signature' list.out || fail "list summary: $(cat list.out)"

# One beside velpack comes first (bytes behind its sections tell it apart).
cp "$shared" "$prefix/bin/velexe.exe" && printf 'beside' >>"$prefix/bin/velexe.exe"
velpack pack -q "${allow[@]}" -o beside.exe in || fail "pack with a launcher beside velpack"
velpack pack -q "${allow[@]}" --launcher "$prefix/bin/velexe.exe" -o given2.exe in
cmp -s beside.exe given2.exe || fail "the launcher beside velpack was not the one taken"
cmp -s beside.exe shared.exe && fail "the launcher in share/velpack was taken over the one beside velpack"

# In a Windows build tree the launcher lies beside velpack.exe.
if [ ${#runner[@]} -gt 0 ]; then
    "${runner[@]}" "$build/tools/velpack/velpack.exe" pack -q "${allow[@]}" -o tree.exe in ||
        fail "velpack.exe in the build tree without --launcher"
    cmp -s tree.exe shared.exe || fail "the build tree's launcher gave another setup program"
fi

[ "$failures" -eq 0 ] && echo "install: all checks passed"
[ "$failures" -eq 0 ]
