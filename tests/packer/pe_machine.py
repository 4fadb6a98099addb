#!/usr/bin/env python3
"""pe_machine.py FILE: prints the machine field of a Windows program's COFF
header in hex (0x14c for PE32 i386, 0x8664 for PE32+ x86_64), so that the
packer tests know whether velpack must be told --allow-pe32plus."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
print(hex(struct.unpack_from("<H", data, struct.unpack_from("<I", data, 60)[0] + 4)[0]))
