#!/usr/bin/env bash
# dll_search.sh PREFIX LAUNCHER DRIVER UXTHEME_DLL VERSION_DLL WORK
# A setup program (a copy of LAUNCHER, no payload) downloaded into a folder
# where someone left uxtheme.dll and version.dll (small DLLs that record each
# process loading them), run under Wine in the prefix PREFIX of its own (its
# relay settings stay there), with those two DLLs taken from the program's
# folder before Wine's own. Wine traces the DLL loads and the call of
# SetDefaultDllDirectories; dll_search_check.py reads the trace: no DLL may be
# loaded between the program's first code (the runtime's TLS callbacks, then
# its entry) and the restriction. An imitation of the fault (a program loading
# uxtheme.dll first) must be caught in the same run, so the check is seen to
# work on this Wine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wine=$(cd "$here/../../scripts" && pwd)/wine.sh
eval "$(bash "$wine" env)"
prefix=$(realpath -m "$1") launcher=$2 driver=$3 uxtheme=$4 version=$5 work=$(realpath -m "$6")
arch=$(vel_wine_machine "$launcher")
if [ "$arch" = i386 ] && ! vel_wine32_usable; then
  echo "dll_search: this machine cannot run 32-bit programs (see 'scripts/wine.sh pe32'); skipped" >&2
  exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
bash "$wine" prefix "$prefix" "$arch"
vel_wine_setup "$prefix" "$arch"
vel_wine_session_server

folder=$work/setup
rm -rf "$work"
mkdir -p "$folder"
cp "$launcher" "$folder/setup.exe"
cp "$driver" "$folder/imitation.exe"
cp "$uxtheme" "$folder/uxtheme.dll"
cp "$version" "$folder/version.dll"
# Wine's name for the folder: drive Z: is the root of the file system.
winfolder="Z:${folder//\//\\}"

# The planted DLLs before Wine's own, wherever a program finds them (the
# driver's folder has none); no debugger waits on a crash.
export WINEDLLOVERRIDES="uxtheme,version=n,b;mscoree,mshtml=;winedbg.exe=d"
status=0
"$VEL_WINE" "$driver" "$winfolder" >"$work/runs.txt" 2>"$work/trace.txt" </dev/null || status=$?
cat "$work/runs.txt"
echo "dll_search: driver exit $status; trace: $work/trace.txt ($(wc -l <"$work/trace.txt") lines)"
python3 "$here/dll_search_check.py" "$work/runs.txt" "$work/trace.txt" "$folder/loaded.txt" || status=1
exit "$status"
