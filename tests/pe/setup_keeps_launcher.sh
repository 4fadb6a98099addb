#!/usr/bin/env bash
# setup_keeps_launcher.sh WORKDIR LAUNCHER MACHINE VELPACK...: a setup program
# made by velpack from LAUNCHER keeps what the launcher carries: the same
# manifest, and the flags, checksum and clean headers of check_launcher.sh.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 launcher=$2 machine=$3
shift 3
velpack=("$@")
rm -rf "$work" && mkdir -p "$work/in" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cp "$launcher" velexe.exe
printf '[Produit]\r\nInstall=Produit\r\n' >in/setup.zep
head -c 20000 /dev/zero | tr '\0' 'v' >in/install.exe
"${velpack[@]}" pack -q --launcher velexe.exe -o setup.exe in >pack.out 2>&1
status=$?
# The Wine runner answers 77 where it cannot run a program of that machine.
[ $status -eq 77 ] && { echo "SKIP: $(cat pack.out)"; exit 77; }
[ $status -eq 0 ] || { echo "FAIL: velpack pack: exit $status: $(cat pack.out)"; exit 1; }

wrestool -x --raw --type=24 --name=1 velexe.exe >stub.manifest
wrestool -x --raw --type=24 --name=1 setup.exe >setup.manifest
[ -s stub.manifest ] || fail "the launcher carries no manifest"
cmp -s stub.manifest setup.manifest || fail "the setup program's manifest differs from the launcher's"
wrestool -l setup.exe | grep -q -- "--type='EXE_DATA' --name=1 " || fail "no payload in the setup program"
bash "$here/check_launcher.sh" setup.exe "$machine" || failures=$((failures + 1))

[ "$failures" -eq 0 ] && echo "setup program keeps the launcher's manifest and flags"
[ "$failures" -eq 0 ]
