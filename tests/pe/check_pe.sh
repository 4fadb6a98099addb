#!/usr/bin/env bash
# check_pe.sh FILE MACHINE SUBSYSTEM: checks with binutils (an independent
# reader) that FILE is a PE of MACHINE (i386 or x86-64) and SUBSYSTEM (gui or
# console) that imports nothing beyond the DLLs every Windows system has
# (crypt32 and bcrypt since Windows Vista).
set -euo pipefail
file=$1 machine=$2 subsystem=$3
case $machine in
  i386) objdump=i686-w64-mingw32-objdump; format=pei-i386 ;;
  x86-64) objdump=x86_64-w64-mingw32-objdump; format=pei-x86-64 ;;
  *) echo "check-pe: unknown machine $machine" >&2; exit 2 ;;
esac
dump=$($objdump -p "$file")
fail() { echo "check-pe: $file: $*" >&2; exit 1; }
grep -q "file format $format" <<<"$dump" || fail "not $format"
case $subsystem in
  gui) grep -q 'Subsystem.*(Windows GUI)' <<<"$dump" || fail "not a GUI program" ;;
  console) grep -q 'Subsystem.*(Windows CUI)' <<<"$dump" || fail "not a console program" ;;
esac
system_dlls='^(ntdll|kernel32|user32|gdi32|advapi32|shell32|comctl32|comdlg32|ole32|msvcrt|ws2_32|version|shlwapi|crypt32|bcrypt|api-ms-win-.*)\.dll$'
while read -r dll; do
  lower=$(tr 'A-Z' 'a-z' <<<"$dll")
  [[ $lower =~ $system_dlls ]] || fail "imports $dll, which is not a system DLL"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
echo "check-pe: $file: $format, $subsystem, system DLLs only"
