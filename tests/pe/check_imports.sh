#!/usr/bin/env bash
# check_imports.sh FILE MACHINE: every DLL that FILE imports, read by binutils'
# objdump, is one that Windows takes from the system whatever lies beside the
# program: a Known DLL, or ntdll. The loader resolves the imports before any
# code of the program runs, so no restriction of the DLL search can cover
# them; an import of any other DLL is loaded from the folder of a downloaded
# setup program when someone left one there. (Delay-loaded DLLs are loaded
# by the program's own code, after the restriction: launcher/winmain_win32.cpp.)
set -uo pipefail
file=$1 machine=$2
case $machine in
  i386) objdump=i686-w64-mingw32-objdump ;;
  x86-64) objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "check_imports: unknown machine $machine" >&2; exit 2 ;;
esac

# The values of HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs
# common to Windows 10 and 11, x86 and x64 (the WoW64 ones left out): the
# loader maps these, and the DLLs they import, from the system folder.
known=(advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
       normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32)
# Never searched for: every process has it before the program is mapped.
always=(ntdll)

dump=$($objdump -p "$file") || { echo "FAIL: objdump -p refused $file"; exit 1; }
failures=0
fail() { echo "FAIL: $file: $*"; failures=$((failures + 1)); }

mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' <<<"$dump" | tr '[:upper:]' '[:lower:]')
# Every Windows program imports kernel32: none listed means the listing was not read.
printf '%s\n' "${imports[@]}" | grep -qx 'kernel32.dll' || fail "no import of kernel32.dll found (objdump's listing changed?)"
names=" ${known[*]} ${always[*]} "
for dll in "${imports[@]}"; do
  [[ $dll == *.dll && $names == *" ${dll%.dll} "* ]] ||
    fail "imports $dll, which is not a Known DLL: Windows looks for it in the program's folder first"
done

[ "$failures" -eq 0 ] && echo "check_imports: $file imports only Known DLLs: ${imports[*]}"
[ "$failures" -eq 0 ]
