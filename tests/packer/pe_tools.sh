#!/usr/bin/env bash
# pe_tools.sh MODE WORKDIR PROBE VELPACK...: wraps the probe program and has
# independent tools judge the result. MODE "tools": objdump, wrestool, an
# independent checksum, osslsigncode sign and verify. MODE "wine": the
# wrapped probe finds its payload under Wine (prefix $VEL_WINEPREFIX).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=$1 work=$2 probe=$3
shift 3
velpack=("$@")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The Wine runner answers 77 where it cannot run a program of that machine.
if [[ "${velpack[0]}" == *wine.sh ]]; then
    "${velpack[@]}" --version >/dev/null 2>&1
    [ $? -eq 77 ] && { echo "SKIP: Wine cannot run velpack here"; exit 77; }
fi

cp "$probe" stub.exe
machine=$(python3 "$here/pe_machine.py" stub.exe)
# The x86_64 probe is PE32+, which velpack takes only when told.
allow=()
[ "$machine" = 0x8664 ] && allow=(--allow-pe32plus)
mkdir in
printf 'payload one' >in/first.txt
head -c 50000 /dev/zero | tr '\0' 'z' >in/second.bin
"${velpack[@]}" pack -q --payload-only -o payload.bin in || fail "pack --payload-only"
"${velpack[@]}" pack -q "${allow[@]}" --launcher stub.exe -o setup.exe in || fail "pack"
if [ ${#allow[@]} -gt 0 ]; then
    "${velpack[@]}" pack -q --launcher stub.exe -o refused.exe in 2>/dev/null
    [ $? -eq 1 ] || fail "a PE32+ launcher was taken without --allow-pe32plus"
fi

if [ "$mode" = wine ]; then
    runner=$here/../../scripts/wine.sh
    prefix=${VEL_WINEPREFIX:-$work/wineprefix}
    "$runner" run "$prefix" ./setup.exe payload.bin >probe.out 2>&1
    status=$?
    [ $status -eq 77 ] && { echo "SKIP: Wine cannot run this program here"; exit 77; }
    [ $status -eq 0 ] || fail "wrapped probe under Wine: exit $status: $(cat probe.out)"
    "$runner" run "$prefix" ./stub.exe payload.bin >bare.out 2>&1
    [ $? -eq 3 ] || fail "the bare probe should find no payload: $(cat bare.out)"
    [ "$failures" -eq 0 ] && echo "wine: all checks passed"
    exit $((failures != 0))
fi

case $machine in
    0x8664) objdump=x86_64-w64-mingw32-objdump magic=020b ;;
    *) objdump=i686-w64-mingw32-objdump magic=010b ;;
esac
$objdump -p setup.exe >objdump.txt 2>&1 || fail "objdump -p refused the setup program"
grep -q "Magic.*$magic" objdump.txt || fail "optional header magic is not $magic"
sed -n '/The .rsrc Resource Directory section/,$p' objdump.txt >rsrc.txt
grep -q 'name: .*EXE_DATA' rsrc.txt || fail "objdump does not show EXE_DATA"
grep -q 'PROBE_DATA' rsrc.txt || fail "objdump lost the probe's own resource"
read -r stored computed < <(python3 "$here/pe_checksum.py" setup.exe)
[ "$stored" = "$computed" ] || fail "checksum $stored, recomputed $computed"
grep -qi "CheckSum.*$stored" objdump.txt || fail "objdump shows another checksum"

# The probe keeps its COFF symbol table; it must still be found.
$objdump -t stub.exe 2>&1 | tail -n +3 >symbols.stub
$objdump -t setup.exe 2>&1 | tail -n +3 >symbols.setup
[ -s symbols.stub ] && cmp -s symbols.stub symbols.setup || fail "the symbol table was lost"

wrestool -l setup.exe >wrestool.txt 2>&1 || fail "wrestool -l failed"
grep -q -- "--type='EXE_DATA' --name=1 " wrestool.txt || fail "wrestool: $(cat wrestool.txt)"
grep -q -- "--type=10 --name='PROBE_DATA'" wrestool.txt || fail "wrestool lost PROBE_DATA"
grep -q -- "--type=6 --name=1 " wrestool.txt || fail "wrestool lost the string table"
wrestool -x --raw --type=EXE_DATA --name=1 setup.exe >extracted.bin
cmp -s extracted.bin payload.bin || fail "wrestool extracts another payload"

# The resources start at a whole page of the file, right behind the other
# sections (so at most a page of padding), so that the loader maps the
# payload from the file instead of copying it.
rsrc_layout() {
    python3 - "$1" <<'PY'
import struct, sys
f = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", f, 0x3C)[0]
count, optional = struct.unpack_from("<HxxxxxxxxxxxxH", f, pe + 6)
table = pe + 24 + optional
ends, rsrc = [], None
for i in range(count):
    s = table + 40 * i
    rsize, raw = struct.unpack_from("<II", f, s + 16)
    if f[s:s + 8] == b".rsrc\0\0\0":
        rsrc = raw
    elif rsize:
        ends.append(raw + rsize)
before = max(ends + [struct.unpack_from("<I", f, pe + 24 + 60)[0]])
print(rsrc, rsrc is not None and rsrc % 4096 == 0 and before <= rsrc < before + 4096)
PY
}
read -r rsrc_at aligned < <(rsrc_layout setup.exe)
[ "$aligned" = True ] || fail "the resource section starts at file offset $rsrc_at, not the page behind the sections"
# pefile (Debian's python3-pefile, which another python3 on PATH may not
# see), where installed, reads the same payload at that offset.
py=python3
$py -c 'import pefile' 2>/dev/null || py=/usr/bin/python3
if $py -c 'import pefile' 2>/dev/null; then
    $py - setup.exe payload.bin <<'PY' || fail "pefile reads another payload"
import sys, pefile
pe = pefile.PE(sys.argv[1])
want = open(sys.argv[2], "rb").read()
for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    if t.name is not None and str(t.name) == "EXE_DATA":
        leaf = t.directory.entries[0].directory.entries[0].data.struct
        sys.exit(0 if pe.get_data(leaf.OffsetToData, leaf.Size) == want else 1)
sys.exit(1)
PY
fi

# Signing afterwards, then wrapping a signed stub again.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj /CN=velpack-test >/dev/null 2>&1 || fail "openssl could not make a certificate"
osslsigncode sign -certs cert.pem -key key.pem -in setup.exe -out signed.exe >sign.txt 2>&1 ||
    fail "osslsigncode sign: $(cat sign.txt)"
osslsigncode verify -CAfile cert.pem -in signed.exe >verify.txt 2>&1 ||
    fail "osslsigncode verify: $(cat verify.txt)"
# velpack still reads the signed program (the signature covers the payload
# resource) and says its signature holds; the unsigned one says it has none.
"${velpack[@]}" list signed.exe | tr -d '\r' >signed.list || fail "list of the signed setup program"
grep -qx 'signed.exe: 2 entries, signature: digest matches (signer: CN=velpack-test), trust not checked' signed.list ||
    fail "list of the signed program: $(cat signed.list)"
"${velpack[@]}" verify signed.exe | tr -d '\r' >signed.verify || fail "verify of the signed setup program"
grep -qx 'signed.exe: 2 entries, all sound, signature: digest matches (signer: CN=velpack-test), trust not checked' signed.verify ||
    fail "verify of the signed program: $(cat signed.verify)"
"${velpack[@]}" verify setup.exe | tr -d '\r' >unsigned.verify || fail "verify of the setup program"
grep -qx 'setup.exe: 2 entries, all sound, no Authenticode signature' unsigned.verify ||
    fail "verify of the unsigned program: $(cat unsigned.verify)"
"${velpack[@]}" wrap payload.bin "${allow[@]}" --launcher signed.exe -o rewrapped.exe 2>wrap.err || fail "wrap of a signed stub"
grep -q '^velpack: warning: signed.exe: signature removed (sign the setup program again)' wrap.err ||
    fail "no warning about the removed signature: $(cat wrap.err)"
osslsigncode verify -CAfile cert.pem -in rewrapped.exe >/dev/null 2>&1 && fail "a stale signature was left"
osslsigncode sign -certs cert.pem -key key.pem -in rewrapped.exe -out resigned.exe >/dev/null 2>&1 ||
    fail "signing the rewrapped program"
osslsigncode verify -CAfile cert.pem -in resigned.exe >/dev/null 2>&1 || fail "verify after signing again"
read -r rsrc_at aligned < <(rsrc_layout rewrapped.exe)
[ "$aligned" = True ] || fail "wrap puts the resource section at file offset $rsrc_at"
# Signing pads the file to 8 bytes before the signature; that padding (and
# the checksum over it) is all that may differ from the first wrap.
python3 - rewrapped.exe setup.exe <<'PY' || fail "wrapping the signed program again differs from the first wrap"
import struct, sys
a, b = (open(p, "rb").read() for p in sys.argv[1:3])
field = struct.unpack_from("<I", a, 0x3C)[0] + 24 + 64
a, b = (x[:field] + x[field + 4:] for x in (a, b))
short, long = sorted((a, b), key=len)
sys.exit(0 if long[:len(short)] == short and len(long) - len(short) < 8 and not long[len(short):].strip(b"\0") else 1)
PY

# Without --launcher, velexe.exe beside velpack is the stub.
mkdir beside
program=${velpack[-1]}
cp "$program" beside/
cp stub.exe beside/velexe.exe
"${velpack[@]:0:${#velpack[@]}-1}" "beside/$(basename "$program")" pack -q "${allow[@]}" -o default.exe in ||
    fail "pack with velexe.exe beside velpack"
cmp -s default.exe setup.exe || fail "the default launcher gave another setup program"

[ "$failures" -eq 0 ] && echo "pe tools: all checks passed"
[ "$failures" -eq 0 ]
