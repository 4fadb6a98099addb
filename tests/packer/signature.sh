#!/usr/bin/env bash
# signature.sh WORKDIR PROBE VELPACK...: velpack list and verify check a setup
# program's Authenticode signature against the program, and say so in the
# same words natively and under Wine. Each case is a signed program (made
# with osslsigncode and a throw-away certificate) changed as the case says;
# osslsigncode verify must agree on whether it holds.
set -uo pipefail
work=$1 probe=$2
shift 2
velpack=("$@")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Under Wine (a few seconds a start, more under emulation) list is asked of
# one program that holds and one that does not; natively of every case.
wine=false
if [[ "${velpack[0]}" == *wine.sh ]]; then
    wine=true
    "${velpack[@]}" --version >/dev/null 2>&1
    [ $? -eq 77 ] && { echo "SKIP: Wine cannot run velpack here"; exit 77; }
fi
cp "$probe" stub.exe || exit 1
allow=()
[ "$(python3 "$here/pe_machine.py" stub.exe)" = 0x8664 ] && allow=(--allow-pe32plus)

# Two setups whose payloads differ in one byte of an entry's data, so their
# files differ only there, in that record's checkword and in the checksum.
mkdir a b
printf 'version 1' >a/readme.txt
printf 'version 2' >b/readme.txt
touch -d '2026-01-02 03:04:05' a/readme.txt b/readme.txt
"${velpack[@]}" pack -q "${allow[@]}" --launcher stub.exe -o a.exe a 2>/dev/null || fail "pack a"
"${velpack[@]}" pack -q "${allow[@]}" --launcher stub.exe -o b.exe b 2>/dev/null || fail "pack b"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
    -subj "/C=FR/O=Morvane/CN=velpack test" >/dev/null 2>&1 || fail "openssl could not make a certificate"
sign() { osslsigncode sign -h "$1" -certs cert.pem -key key.pem -in "$2" -out "$3" >/dev/null 2>&1 || fail "sign $2 ($1)"; }
sign sha256 a.exe signed.exe
sign sha1 a.exe signed-sha1.exe
sign sha256 b.exe signed-b.exe

# The changed programs, made from the signed ones.
python3 - <<'PY' || fail "could not make the changed programs"
import hashlib, struct
def load(p): return bytearray(open(p, "rb").read())
def table(d):
    pe = struct.unpack_from("<I", d, 0x3C)[0]
    opt = pe + 24
    dirs = opt + (112 if struct.unpack_from("<H", d, opt)[0] == 0x20B else 96)
    return dirs + 4 * 8, struct.unpack_from("<II", d, dirs + 4 * 8)
signed, other = load("signed.exe"), load("b.exe")
entry, (start, size) = table(signed)
# b's payload in a's signed program: every record still sound.
payload = bytearray(signed)
for i in range(min(len(other), start)):
    if i not in range(entry, entry + 8) and payload[i] != other[i]:
        payload[i] = other[i]
open("payload-changed.exe", "wb").write(payload)
# The certificate table's end cut off, and the block cut short inside a whole table.
open("cut-file.exe", "wb").write(signed[:-100])
inside = bytearray(signed[:-64])
struct.pack_into("<I", inside, entry + 4, size - 64)
struct.pack_into("<I", inside, start, struct.unpack_from("<I", signed, start)[0] - 64)
open("cut-block.exe", "wb").write(inside)
# b's signature on a: a sound signature over another file.
b_signed = load("signed-b.exe")
b_entry, (b_start, b_size) = table(b_signed)
graft = bytearray(signed[:start]) + b_signed[b_start:b_start + b_size]
struct.pack_into("<II", graft, entry, start, b_size)
open("other-file.exe", "wb").write(graft)
# The signed digest replaced by the changed program's own: the digests agree,
# the signer's signature over them does not.
def image_digest(d, start, entry):
    pe = struct.unpack_from("<I", d, 0x3C)[0]
    checksum = pe + 24 + 64
    return hashlib.sha256(d[:checksum] + d[checksum + 4:entry] + d[entry + 8:start]).digest()
old = image_digest(signed, start, entry)
forged = bytearray(payload)
at = forged.find(old, start)
assert at > 0
forged[at:at + len(old)] = image_digest(payload, start, entry)
open("digest-forged.exe", "wb").write(forged)
PY

matches='signature: digest matches (signer: C=FR, O=Morvane, CN=velpack test), trust not checked'
mismatch='signature: does NOT match the file'
# file | exit code | what the summary says of the signature
cases="a.exe|0|no Authenticode signature
signed.exe|0|$matches
signed-sha1.exe|0|$matches
payload-changed.exe|1|$mismatch (the image digest differs from the signed one)
cut-file.exe|1|$mismatch (the certificate table runs past the end of the file)
cut-block.exe|1|$mismatch (the signature block is not PKCS#7 signed data)
other-file.exe|1|$mismatch (the image digest differs from the signed one)
digest-forged.exe|1|$mismatch (the signer's signature does not cover the digest it carries)"
while IFS='|' read -r file code text; do
    [ -f "$file" ] || { fail "$file was not made"; continue; }
    "${velpack[@]}" verify "$file" 2>verify.err | tr -d '\r' >verify.out
    status=${PIPESTATUS[0]}
    [ "$status" -eq "$code" ] || fail "verify $file: exit $status, not $code: $(cat verify.out verify.err)"
    grep -qxF "$file: 1 entry, all sound, $text" verify.out || fail "verify $file said: $(cat verify.out verify.err)"
    if $wine && [ "$file" != signed.exe ] && [ "$file" != payload-changed.exe ]; then
        continue
    fi
    "${velpack[@]}" list "$file" 2>list.err | tr -d '\r' >list.out
    status=${PIPESTATUS[0]}
    [ "$status" -eq "$code" ] || fail "list $file: exit $status, not $code"
    [ "$(tail -n 1 list.out)" = "$file: 1 entry, $text" ] || fail "list $file ended: $(tail -n 1 list.out)"
done <<<"$cases"
# osslsigncode agrees on each (an unsigned program is no signature to hold).
while IFS='|' read -r file code text; do
    osslsigncode verify -CAfile cert.pem -in "$file" >ossl.out 2>&1
    ossl=$?
    if [ "$code" -eq 0 ] && [ "$file" != a.exe ]; then
        [ "$ossl" -eq 0 ] || fail "osslsigncode refuses $file: $(tail -n 5 ossl.out)"
    else
        [ "$ossl" -ne 0 ] || fail "osslsigncode takes $file"
    fi
done <<<"$cases"
# A JSON listing keeps its table; the refusal goes to the error stream.
"${velpack[@]}" list --json payload-changed.exe 2>json.err | tr -d '\r' >json.out
[ "${PIPESTATUS[0]}" -eq 1 ] || fail "list --json of a changed program did not fail"
grep -qF "payload-changed.exe: $mismatch" json.err || fail "list --json said: $(cat json.err)"

[ "$failures" -eq 0 ] && echo "signature: all checks passed"
[ "$failures" -eq 0 ]
