#!/usr/bin/env bash
# cmake_package.sh WORKDIR BUILD STUB PROJECT: installs BUILD's velpack into a
# fresh prefix and packs PROJECT (tests/packer/cmake_project, its programs
# built with the mingw-w64 cross compiler) through the installed CMake package: its velpack_add_setup target, given STUB with
# LAUNCHER, and `cpack -G External` with velpackCPack.cmake, taking STUB
# from the prefix's share/velpack. Each setup program must hold the built
# program and the project's files, and be what velpack pack makes of them
# with the same options.
set -uo pipefail
work=$1 build=$2 stub=$3 project=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component velpack >install.log 2>&1 ||
    { echo "FAIL: cmake --install: $(cat install.log)"; exit 1; }
for file in velpackConfig.cmake velpackConfigVersion.cmake velpackCPack.cmake; do
    [ -f "$prefix/lib/cmake/velpack/$file" ] || fail "lib/cmake/velpack/$file was not installed"
done
velpack=$prefix/bin/velpack
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$project" -B project "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$project/mingw-i686.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" -DQUENDA_LAUNCHER="$stub" \
    >configure.log 2>&1 || { echo "FAIL: configure: $(cat configure.log)"; exit 1; }

# What each setup program must be: velpack pack of the same files and options.
same=(-q -1 --file-version 1.2.3.4 --version-info ProductName=Quenda --version-info CompanyName=Morvane)
mkdir files && cp -p "$project/quenda.zep" files/ || exit 1
expect() { # expect WHAT SETUP FOLDER: SETUP lists the three files and is what velpack makes of FOLDER
    "$velpack" list "$2" >"$1.list" || fail "$1: velpack list: $(cat "$1.list")"
    [ "$(grep $'\t' "$1.list" | cut -f 6 | sort | tr '\n' ' ')" = "app.exe install.exe quenda.zep " ] ||
        fail "$1: entries: $(cat "$1.list")"
    "$velpack" pack "${same[@]}" --launcher "$stub" -o "$1.expected.exe" "$3" || fail "$1: velpack pack"
    cmp -s "$2" "$1.expected.exe" || fail "$1: not what velpack pack makes with the same options"
}

cmake --build project --target setup >build.log 2>&1 || fail "the setup target: $(cat build.log)"
cp -p project/app.exe project/install.exe files/ || fail "the setup target did not build its programs first"
if [ -f project/setup.exe ]; then expect setup project/setup.exe files; else fail "no project/setup.exe"; fi

mkdir -p "$prefix/share/velpack" && cp "$stub" "$prefix/share/velpack/velexe.exe" || exit 1
(cd project && cpack -G External) >cpack.log 2>&1 || fail "cpack -G External: $(cat cpack.log)"
# The staged tree (install keeps whole seconds of the files' times).
staged=$(find project/_CPack_Packages -type d -name quenda-setup)
if [ -f project/quenda-setup.exe ] && [ -n "$staged" ]; then
    expect cpack project/quenda-setup.exe "$staged"
else
    fail "no quenda-setup.exe or staged tree: $(cat cpack.log)"
fi

# A staged tree with a sub-folder is refused, unless CPACK_VELPACK_DIRECTORY
# names a flat folder of it.
cmake -DQUENDA_NESTED=ON project >nested.log 2>&1 || fail "configure with a sub-folder: $(cat nested.log)"
(cd project && cpack -G External) >nested.log 2>&1 && fail "cpack packed a staged tree with a sub-folder"
grep -q 'velpack failed' nested.log || fail "no velpack failure told: $(cat nested.log)"
(cd project && cpack -G External -D CPACK_VELPACK_DIRECTORY=docs -D CPACK_VELPACK_OUTPUT=docs.exe) >docs.log 2>&1 ||
    fail "cpack with CPACK_VELPACK_DIRECTORY: $(cat docs.log)"
"$velpack" list project/docs.exe >docs.list 2>&1 || fail "no docs.exe: $(cat docs.log)"
[ "$(grep $'\t' docs.list | cut -f 6 | tr '\n' ' ')" = "quenda.zep " ] || fail "docs.exe entries: $(cat docs.list)"

[ "$failures" -eq 0 ] && echo "cmake_package: all checks passed"
[ "$failures" -eq 0 ]
