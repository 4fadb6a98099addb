#!/usr/bin/env bash
# setup_look.sh WORKDIR PROBE VELPACK...: the setup program's icon and
# version information as independent readers see them. Each .ico of a table
# goes in with --icon; wrestool then reads the icon group "G_ICON" and every
# image it names, compared byte for byte with the .ico's own, and no other
# icon image is left. The version resource is read by pefile (Debian's
# python3-pefile) and must hold exactly the numbers and texts given; without
# the options there is none.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 probe=$2
shift 2
velpack=("$@")
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# pefile may be installed for the system's Python only.
py=python3
$py -c 'import pefile' 2>/dev/null || py=/usr/bin/python3
$py -c 'import pefile' 2>/dev/null || { echo "SKIP: pefile (python3-pefile) is not installed"; exit 77; }

mkdir in icons
printf 'payload' >in/a.txt
python3 "$here/../../scripts/make-icons.py" icons || exit 1

# The images of an .ico against the group and images wrestool extracted.
compare_icons() {
    python3 - "$1" "$2" "$3" <<'PY'
import os, struct, sys
ico, group, images = sys.argv[1:4]
data = open(ico, "rb").read()
count = struct.unpack_from("<H", data, 4)[0]
wanted = []
for i in range(count):
    w, h, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
    wanted.append(((w, h, colours, planes, bits, size), data[offset:offset + size]))
g = open(group, "rb").read()
reserved, kind, n = struct.unpack_from("<HHH", g, 0)
problems = []
if (reserved, kind, n) != (0, 1, count):
    problems.append("group header %r, wanted (0, 1, %d)" % ((reserved, kind, n), count))
ids = []
for i in range(min(n, count)):
    w, h, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", g, 6 + 14 * i)
    ids.append(ident)
    if (w, h, colours, planes, bits, size) != wanted[i][0]:
        problems.append("group entry %d: %r, wanted %r" % (i, (w, h, colours, planes, bits, size), wanted[i][0]))
    path = os.path.join(images, "%d.bin" % ident)
    if not os.path.exists(path) or open(path, "rb").read() != wanted[i][1]:
        problems.append("image %d (id %d) differs from the icon file's" % (i, ident))
found = sorted(int(f[:-4]) for f in os.listdir(images))
if found != sorted(ids):
    problems.append("icon images %r, the group names %r" % (found, sorted(ids)))
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
}

for ico in one four seven; do
    out=setup-$ico.exe
    "${velpack[@]}" pack -q --launcher "$probe" --icon "icons/$ico.ico" -o "$out" in || { fail "$ico: pack"; continue; }
    wrestool -l "$out" >"$ico.list" 2>&1 || fail "$ico: wrestool -l"
    grep -- "--type=14 " "$ico.list" | grep -qv -- "--name='G_ICON'" && fail "$ico: another icon group: $(cat "$ico.list")"
    wrestool -x --raw --type=14 --name=G_ICON "$out" >"$ico.group" || fail "$ico: no group G_ICON"
    mkdir "$ico.images"
    for id in $(sed -n "s/.*--type=3 --name=\([0-9]*\) .*/\1/p" "$ico.list"); do
        wrestool -x --raw --type=3 --name="$id" "$out" >"$ico.images/$id.bin"
    done
    compare_icons "icons/$ico.ico" "$ico.group" "$ico.images" >"$ico.diff" || fail "$ico: $(cat "$ico.diff")"
    grep -q -- "--type='EXE_DATA' --name=1 " "$ico.list" || fail "$ico: the payload is gone"
done

# Version information: the numbers and texts pefile reads back. A case is
# its options, then what pefile must return: the file and product versions
# and every text (key=value) of the English (US) Unicode table.
version_case() {
    local name=$1 options=$2 expected=$3
    local -a args
    eval "args=($options)"
    "${velpack[@]}" pack -q --launcher "$probe" "${args[@]}" -o "$name.exe" in || { fail "$name: pack"; return; }
    $py - "$name.exe" >"$name.version" 2>&1 <<'PY' || fail "$name: pefile: $(cat "$name.version")"
import sys, pefile
pe = pefile.PE(sys.argv[1])
if not hasattr(pe, "VS_FIXEDFILEINFO"):
    print("no version resource")
    sys.exit(0)
fixed = pe.VS_FIXEDFILEINFO[0]
def numbers(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
print("file", numbers(fixed.FileVersionMS, fixed.FileVersionLS))
print("product", numbers(fixed.ProductVersionMS, fixed.ProductVersionLS))
print("os %x type %d" % (fixed.FileOS, fixed.FileType))
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            print("table", table.LangID.decode())
            for key, value in table.entries.items():
                print("%s=%s" % (key.decode("utf-8"), value.decode("utf-8")))
    if info.Key == b"VarFileInfo":
        for var in info.Var:
            for key, value in var.entry.items():
                print("%s=%s" % (key.decode(), value))
PY
    printf '%s\n' "$expected" >"$name.expected"
    diff "$name.expected" "$name.version" >"$name.diff" || fail "$name: pefile reads otherwise:
$(cat "$name.diff")"
}
fixed='os 40004 type 1'
translation='Translation=0x0409 0x04b0'
version_case none "" "no version resource"
version_case file "--file-version 2.1.0.7 --version-info 'ProductName=Quenda Démo'" "file 2.1.0.7
product 2.1.0.7
$fixed
table 040904B0
ProductName=Quenda Démo
FileVersion=2.1.0.7
ProductVersion=2.1.0.7
$translation"
version_case product "--file-version=65535.0.9 --product-version 3 --version-info 'FileDescription=Quenda \"setup\" \\ ✓' \
    --version-info CompanyName=Morvane --version-info 'LegalCopyright=© 2026 Morvane' --version-info OriginalFilename=setup.exe \
    --version-info ProductVersion=3.0-beta --version-info 'Empty='" "file 65535.0.9.0
product 3.0.0.0
$fixed
table 040904B0
FileDescription=Quenda \"setup\" \\ ✓
CompanyName=Morvane
LegalCopyright=© 2026 Morvane
OriginalFilename=setup.exe
ProductVersion=3.0-beta
Empty=
FileVersion=65535.0.9.0
$translation"
version_case texts "--version-info ProductName=Quenda" "file 0.0.0.0
product 0.0.0.0
$fixed
table 040904B0
ProductName=Quenda
$translation"

# A character beyond 16 bits is a surrogate pair in UTF-16 (pefile shows the
# pair as two escapes, so the raw resource is read).
"${velpack[@]}" pack -q --launcher "$probe" --version-info 'Comments=clef 𝄞' -o astral.exe in || fail "astral: pack"
wrestool -x --raw --type=16 --name=1 astral.exe >astral.res || fail "astral: no version resource"
python3 -c 'import sys; sys.exit("clef 𝄞\0".encode("utf-16-le") not in open(sys.argv[1], "rb").read())' astral.res ||
    fail "astral: the text is not UTF-16 with a surrogate pair"

# Both at once, and through wrap: the icon and the version side by side.
"${velpack[@]}" pack -q --payload-only -o payload.bin in || fail "pack --payload-only"
"${velpack[@]}" wrap payload.bin --launcher "$probe" --icon icons/four.ico --file-version 1.2.3.4 -o wrapped.exe ||
    fail "wrap with --icon and --file-version"
wrestool -l wrapped.exe | grep -c -- "--type=3 " | grep -qx 4 || fail "wrap: not the four images of four.ico"
wrestool -l wrapped.exe | grep -q -- "--type=16 --name=1 " || fail "wrap: no version resource"

[ "$failures" -eq 0 ] && echo "setup look: all checks passed"
[ "$failures" -eq 0 ]
