#!/usr/bin/env bash
# setup_keeps_launcher.sh WORKDIR LAUNCHER MACHINE VELPACK...: a setup program
# made by velpack from LAUNCHER keeps what the launcher carries: the same
# manifest, and the flags, checksum and clean headers of check_launcher.sh,
# with the launcher's resources carried once; also with --icon and the
# version options.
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
# The x86_64 twin build's launcher is PE32+, which velpack takes only when told.
allow=()
[ "$machine" = x86-64 ] && allow=(--allow-pe32plus)
"${velpack[@]}" pack -q "${allow[@]}" --launcher velexe.exe -o setup.exe in >pack.out 2>&1
status=$?
# The Wine runner answers 77 where it cannot run a program of that machine.
[ $status -eq 77 ] && { echo "SKIP: $(cat pack.out)"; exit 77; }
[ $status -eq 0 ] || { echo "FAIL: velpack pack: exit $status: $(cat pack.out)"; exit 1; }

wrestool -x --raw --type=24 --name=1 velexe.exe >stub.manifest
wrestool -x --raw --type=24 --name=1 setup.exe >setup.manifest
[ -s stub.manifest ] || fail "the launcher carries no manifest"
cmp -s stub.manifest setup.manifest || fail "the setup program's manifest differs from the launcher's"
wrestool -l setup.exe | grep -q -- "--type='EXE_DATA' --name=1 " || fail "no payload in the setup program"
# The launcher ends with its resources, which the packer rewrites in place:
# no second copy of them is left behind.
names=$(python3 - setup.exe <<'PY'
import struct, sys
f = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", f, 0x3C)[0]
count, optional = struct.unpack_from("<H", f, pe + 6)[0], struct.unpack_from("<H", f, pe + 20)[0]
table = pe + 24 + optional
print(" ".join(f[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1") for i in range(count)))
PY
)
[ "${names##* }" = .rsrc ] || fail "the resources do not end the setup program: $names"
[[ " $names " == *" .oldrsrc "* ]] && fail "the launcher's old resources are left in the setup program: $names"
stub=$(stat -c %s velexe.exe) setup=$(stat -c %s setup.exe) payload=$(wrestool -x --raw --type=EXE_DATA --name=1 setup.exe | wc -c)
# At most a page of padding puts the resources at a whole page of the file.
[ "$setup" -le $((stub + payload + 4096 + 1024)) ] ||
  fail "setup program of $setup bytes from a launcher of $stub and a payload of $payload"
bash "$here/check_launcher.sh" setup.exe "$machine" || failures=$((failures + 1))

# With its own icon and version information, the setup program still keeps
# all of that; only the icon group, its images and the version differ.
python3 "$here/../../scripts/make-icons.py" icons
"${velpack[@]}" pack -q "${allow[@]}" --launcher velexe.exe --icon icons/four.ico --file-version 2.1.0.7 \
  --version-info "ProductName=Quenda Démo" -o branded.exe in >branded.out 2>&1 || fail "pack --icon: $(cat branded.out)"
wrestool -x --raw --type=24 --name=1 branded.exe | cmp -s - stub.manifest || fail "--icon changed the manifest"
[ "$(wrestool -l branded.exe | grep -c -- '--type=3 ')" -eq 4 ] || fail "not the four images of four.ico"
wrestool -l branded.exe | grep -q -- '--type=16 --name=1 ' || fail "no version resource"
bash "$here/check_launcher.sh" branded.exe "$machine" || failures=$((failures + 1))

[ "$failures" -eq 0 ] && echo "setup program keeps the launcher's manifest and flags"
[ "$failures" -eq 0 ]
