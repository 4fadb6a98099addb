#!/usr/bin/env python3
"""make-resources.py OUTDIR [MANIFEST]: draws the launcher's pictures and
writes its manifest without comments and indentation.

vel_l.bmp  229 x 113, 8 bits per pixel, 256-colour palette, uncompressed,
           3780 pixels per metre: a sky ramp with a box being unpacked.
g_icon.ico one 32 x 32 image, 16 colours (4 bits per pixel): the same box.
Standard library only; the output is the same on every run.
"""
import os
import re
import struct
import sys

BMP_W, BMP_H = 229, 113
PPM = 3780


def bitmap_palette():
    # 0..191: a ramp from deep blue to pale sky; 192..255: browns and light
    # tones for the box, then white.
    pal = []
    for i in range(192):
        t = i / 191.0
        pal.append((int(40 + 170 * t), int(60 + 170 * t), int(140 + 110 * t)))
    for i in range(48):
        t = i / 47.0
        pal.append((int(90 + 130 * t), int(55 + 110 * t), int(20 + 70 * t)))
    for i in range(16):
        v = int(200 + 55 * i / 15.0)
        pal.append((v, v, v))
    return pal


def inside_box(x, y):
    # An open box: a front face, a lid flap and a band of stripes.
    return 40 <= x <= 110 and 50 <= y <= 100


def bitmap_pixels():
    rows = []
    for y in range(BMP_H):  # y from the top
        row = bytearray()
        for x in range(BMP_W):
            if inside_box(x, y):
                shade = 192 + int(47 * (x - 40) / 70)
                if (y - 50) % 12 < 2:
                    shade = 192 + 10
                row.append(shade)
            elif 40 <= x <= 110 and 30 <= y < 50 and (y - 30) * 3 > (x - 40) - 40 and x - 40 < 2 * (y - 30) + 30:
                row.append(192 + 40)  # lid flap
            elif 120 <= x <= 215 and 20 <= y <= 95 and ((x - 120) // 8 + (y - 20) // 8) % 3 == 0 \
                    and (x - 120) % 8 < 5 and (y - 20) % 8 < 5:
                row.append(240 + ((x + y) % 16))  # files flying out of the box
            else:
                row.append(min(191, int(191 * (y + x * 0.3) / (BMP_H + BMP_W * 0.3))))
        rows.append(bytes(row))
    return rows


def write_bitmap(path):
    stride = (BMP_W + 3) & ~3
    pal = bitmap_palette()
    rows = bitmap_pixels()
    image = bytearray()
    for row in reversed(rows):  # bottom-up
        image += row + b"\0" * (stride - BMP_W)
    info = struct.pack("<IiiHHIIiiII", 40, BMP_W, BMP_H, 1, 8, 0, len(image), PPM, PPM, 256, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in pal)
    offset = 14 + len(info) + len(palette)
    head = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + palette + image)


ICON_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def icon_pixel(x, y):
    # y from the top; returns (palette index, transparent)
    if 6 <= x <= 25 and 14 <= y <= 28:
        if y in (14, 28) or x in (6, 25):
            return 0, False
        return (3 if (y - 14) % 5 else 8), False
    if 6 <= x <= 25 and 8 <= y < 14 and abs(x - 15.5) < (y - 4) * 1.2:
        return 11, False  # lid
    if 20 <= x <= 28 and 2 <= y <= 9:
        return (15 if (x + y) % 3 else 12), False  # a sheet leaving the box
    return 0, True


def write_icon(path):
    w = h = 32
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(h)):
        row = bytearray()
        for x in range(0, w, 2):
            a, _ = icon_pixel(x, y)
            b, _ = icon_pixel(x + 1, y)
            row.append((a << 4) | b)
        xor += row
        bits = 0
        mrow = bytearray()
        for x in range(w):
            _, transparent = icon_pixel(x, y)
            bits = (bits << 1) | (1 if transparent else 0)
            if x % 8 == 7:
                mrow.append(bits)
                bits = 0
        mask += mrow
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in ICON_PALETTE)
    image = info + palette + bytes(xor) + bytes(mask)
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(head + entry + image)


def write_manifest(source, path):
    # The program carries every byte of it: the readable copy stays in the
    # sources, the compact one goes into the program.
    with open(source, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r">\s+<", "><", text).strip()
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_bitmap(os.path.join(out, "vel_l.bmp"))
    write_icon(os.path.join(out, "g_icon.ico"))
    if len(sys.argv) > 2:
        write_manifest(sys.argv[2], os.path.join(out, "velexe.manifest"))


if __name__ == "__main__":
    main()
