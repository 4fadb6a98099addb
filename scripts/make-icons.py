#!/usr/bin/env python3
"""make-icons.py FOLDER: writes the .ico files of the icon tests (the
demonstration takes four.ico), laid out here from the icon file format and
not by velpack:
  one.ico    a 32-pixel bitmap image
  four.ico   16, 32 and 48 pixels (4, 8 and 32 bits) and a 256-pixel PNG
  seven.ico  16, 24, 32, 48, 64 and 128 pixels and a 256-pixel PNG
and the malformed ones the refusal table of the in-process tests names."""
import os
import struct
import sys
import zlib


def bitmap(size, bits, seed):
    """A DIB as icons hold it: its info header with the doubled height, a
    palette for up to 8 bits, the colour rows and the mask rows."""
    colours = 1 << bits if bits <= 8 else 0
    row = (size * bits + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, (row + mask_row) * size, 0, 0, colours, 0)
    palette = bytes((i * 37 + seed) & 0xFF for i in range(4 * colours))
    pixels = bytes((i * 7 + seed * 13) & 0xFF for i in range(row * size))
    mask = bytes((i * 3 + seed) & 0xFF for i in range(mask_row * size))
    return header + palette + pixels + mask


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"".join(bytes(((x >> 5) * 30, (y >> 5) * 30, 128, 255)) for x in range(size))
                    for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    """images: (size, bits, data); the images follow the directory in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        colours = 1 << bits if bits < 8 else 0
        out += struct.pack("<BBBBHHII", size & 0xFF, size & 0xFF, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    sets = {
        "one.ico": [(32, 32, bitmap(32, 32, 1))],
        "four.ico": [(16, 4, bitmap(16, 4, 2)), (32, 8, bitmap(32, 8, 3)), (48, 32, bitmap(48, 32, 4)),
                     (256, 32, png(256))],
        "seven.ico": [(s, 32, bitmap(s, 32, s)) for s in (16, 24, 32, 48, 64, 128)] + [(256, 32, png(256))],
    }
    for name, images in sets.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(ico(images))


if __name__ == "__main__":
    main()
