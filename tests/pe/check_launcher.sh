#!/usr/bin/env bash
# check_launcher.sh FILE MACHINE [MAX_BYTES]: what every setup program
# inherits from the launcher, read from FILE by independent tools (binutils
# objdump, wrestool, a checksum of our own): the security flags Windows
# expects, a valid checksum, no symbols or debug data left behind, and the
# manifest. MAX_BYTES, when given, is the size budget of the program.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
file=$1 machine=$2 budget=${3:-}
case $machine in
  i386) objdump=i686-w64-mingw32-objdump ;;
  x86-64) objdump=x86_64-w64-mingw32-objdump ;;
  *) echo "check_launcher: unknown machine $machine" >&2; exit 2 ;;
esac
failures=0
fail() { echo "FAIL: $file: $*"; failures=$((failures + 1)); }

dump=$($objdump -p "$file") || { echo "FAIL: objdump -p refused $file"; exit 1; }
characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$dump")
dll=$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$dump")
grep -q 'large address aware' <<<"$characteristics" || fail "not large-address-aware"
grep -q 'DYNAMIC_BASE' <<<"$dll" || fail "no dynamic base (DYNAMIC_BASE)"
grep -q 'NX_COMPAT' <<<"$dll" || fail "no NX (NX_COMPAT)"
if [ "$machine" = x86-64 ]; then
  grep -q 'HIGH_ENTROPY_VA' <<<"$dll" || fail "no HIGH_ENTROPY_VA"
fi
# A relocatable image needs its relocations.
grep -q '^Entry 5 0*[1-9a-f][0-9a-f]* [0-9a-f]* Base Relocation Directory' <<<"$dump" ||
  fail "no base relocation directory"

read -r stored computed < <(python3 "$here/../packer/pe_checksum.py" "$file")
[ "$stored" = "$computed" ] || fail "checksum $stored, recomputed $computed"
[ "$stored" != 00000000 ] || fail "no checksum"
grep -qi "^CheckSum[[:space:]]*$stored" <<<"$dump" || fail "objdump shows another checksum"

# No symbol table, no debug sections, and a debug directory only where it
# points at data in the file.
python3 - "$file" <<'PY' || failures=$((failures + 1))
import struct, sys
path = sys.argv[1]
f = open(path, "rb").read()
pe = struct.unpack_from("<I", f, 0x3C)[0]
symbols, count = struct.unpack_from("<II", f, pe + 12)
sections, optional_size = struct.unpack_from("<H", f, pe + 6)[0], struct.unpack_from("<H", f, pe + 20)[0]
opt = pe + 24
plus = struct.unpack_from("<H", f, opt)[0] == 0x20B
directories = opt + (112 if plus else 96)
table = opt + optional_size
bad = []
if symbols or count:
    bad.append("a COFF symbol table is left (%d symbols at %#x)" % (count, symbols))
spans = []
for i in range(sections):
    s = table + 40 * i
    name = f[s:s + 8].rstrip(b"\0").decode("latin-1")
    vsize, va, rsize, raw = struct.unpack_from("<IIII", f, s + 8)
    if name.startswith("/") or name.startswith(".debug") or name.startswith(".stab"):
        bad.append("section %s is left" % name)
    spans.append((va, max(vsize, rsize), raw, rsize))
rva, size = struct.unpack_from("<II", f, directories + 8 * 6)
if rva or size:
    inside = any(va <= rva and rva + size <= va + min(vs, rs) for va, vs, raw, rs in spans)
    if not inside:
        bad.append("the debug directory (%#x, %d bytes) points outside the sections" % (rva, size))
for b in bad:
    print("FAIL: %s: %s" % (path, b))
sys.exit(1 if bad else 0)
PY

# The manifest: resource type 24, id 1.
manifest=$(mktemp)
trap 'rm -f "$manifest"' EXIT
wrestool -x --raw --type=24 --name=1 "$file" >"$manifest" 2>/dev/null
if [ ! -s "$manifest" ]; then
  fail "no manifest resource (type 24, id 1)"
else
  python3 - "$file" "$manifest" <<'PY' || failures=$((failures + 1))
import sys
import xml.etree.ElementTree as ET
path = sys.argv[1]
bad = []
try:
    root = ET.fromstring(open(sys.argv[2], "rb").read())
except ET.ParseError as e:
    print("FAIL: %s: the manifest is not XML: %s" % (path, e))
    sys.exit(1)
V1, V3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
if root.tag != V1 + "assembly" or root.get("manifestVersion") != "1.0":
    bad.append("root is not an assembly of manifestVersion 1.0")
controls = [a for a in root.iter(V1 + "assemblyIdentity")
            if a.get("name") == "Microsoft.Windows.Common-Controls"]
if not any(a.get("version") == "6.0.0.0" and a.get("publicKeyToken") == "6595b64144ccf1df"
           and a.get("processorArchitecture") == "*" for a in controls):
    bad.append("no dependency on Common Controls 6.0.0.0")
wanted = {
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
}
found = {e.get("Id", "").lower() for e in root.iter(COMPAT + "supportedOS")}
for guid, name in wanted.items():
    if guid not in found:
        bad.append("%s is not among the supported systems" % name)
aware = [e.text.strip().lower() for e in root.iter(WS2005 + "dpiAware") if e.text]
if not aware or aware[0] not in ("true", "true/pm", "per monitor"):
    bad.append("not DPI aware (dpiAware: %s)" % aware)
awareness = [e.text for e in root.iter(WS2016 + "dpiAwareness") if e.text]
if not awareness or awareness[0].split(",")[0].strip().lower() != "permonitorv2":
    bad.append("dpiAwareness does not ask for PerMonitorV2 first: %s" % awareness)
# Windows recognises a program named setup.exe as an installer (and offers
# elevation) only while its manifest names no execution level.
if any(e.tag.endswith("requestedExecutionLevel") or e.tag.endswith("trustInfo") for e in root.iter()):
    bad.append("the manifest asks for an execution level")
for b in bad:
    print("FAIL: %s: manifest: %s" % (path, b))
sys.exit(1 if bad else 0)
PY
fi

if [ -n "$budget" ]; then
  size=$(stat -c %s "$file")
  [ "$size" -le "$budget" ] || fail "$size bytes, more than the budget of $budget (see bench/README.md)"
fi

[ "$failures" -eq 0 ] && echo "check_launcher: $file: flags, checksum, no symbols, manifest${budget:+, within $budget bytes}: all passed"
[ "$failures" -eq 0 ]
