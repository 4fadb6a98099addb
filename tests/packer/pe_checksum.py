#!/usr/bin/env python3
"""Prints the stored and the recomputed PE checksum of a file: an
independent check of the packer's own computation."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 0x3C)[0]
field = pe + 24 + 64
stored = struct.unpack_from("<I", data, field)[0]
body = data[:field] + b"\0\0\0\0" + data[field + 4:]
if len(body) % 2:
    body += b"\0"
total = 0
for (word,) in struct.iter_unpack("<H", body):
    total += word
    total = (total & 0xFFFF) + (total >> 16)
total = (total & 0xFFFF) + (total >> 16)
print("%08x %08x" % (stored, (total + len(data)) & 0xFFFFFFFF))
