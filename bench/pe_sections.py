#!/usr/bin/env python3
"""pe_sections.py NAME=FILE...: the bytes each section of Windows programs
takes in the file (raw size, the header counted as its own line), side by
side, as a Markdown table for bench/README.md."""
import struct
import sys


def sections(path):
    f = open(path, "rb").read()
    pe = struct.unpack_from("<I", f, 0x3C)[0]
    count, = struct.unpack_from("<H", f, pe + 6)
    optional, = struct.unpack_from("<H", f, pe + 20)
    headers, = struct.unpack_from("<I", f, pe + 24 + 60)
    table = pe + 24 + optional
    symbols, symbol_count = struct.unpack_from("<II", f, pe + 12)
    strings = symbols + 18 * symbol_count  # long names ("/4") point in here
    out = {"(headers)": headers}
    for i in range(count):
        s = table + 40 * i
        name = f[s:s + 8].rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and symbols:
            at = strings + int(name[1:])
            name = f[at:f.index(b"\0", at)].decode("latin-1")
        raw, = struct.unpack_from("<I", f, s + 16)
        out[name] = out.get(name, 0) + raw
    used = sum(out.values())
    if len(f) > used:
        out["(behind the sections)"] = len(f) - used
    out["total (file size)"] = len(f)
    return out


programs = [arg.split("=", 1) for arg in sys.argv[1:]]
tables = [sections(path) for _, path in programs]
# A stripped program keeps only 8 characters of a long name (".eh_fram").
longer = {n for t in tables for n in t if len(n) > 8}
for i, t in enumerate(tables):
    renamed = {}
    for n, size in t.items():
        full = [m for m in longer if len(n) == 8 and m.startswith(n)]
        renamed[full[0] if len(full) == 1 else n] = size
    tables[i] = renamed
names = []
for t in tables:
    for n in t:
        if n not in names and not n.startswith("total"):
            names.append(n)
names.append("total (file size)")
print("| section | " + " | ".join(name for name, _ in programs) + " |")
print("| --- | " + " | ".join("---:" for _ in programs) + " |")
for n in names:
    cells = ["{:,}".format(t[n]) if n in t else "—" for t in tables]
    print("| `%s` | %s |" % (n, " | ".join(cells)) if not n.startswith("(") and not n.startswith("total")
          else "| %s | %s |" % (n, " | ".join(cells)))
