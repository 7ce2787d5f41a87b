#!/usr/bin/env python3
"""Writes button.bmp: the 31 by 32, 16-colour picture of the extension's button (a height field)."""
import math
import struct
import sys

WIDTH, HEIGHT = 31, 32
# The 16 colours of the standard palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
FACE, SHADOW, DARK_GREEN, GREEN, BRIGHT, SNOW, OUTLINE = 7, 8, 2, 10, 11, 15, 0


def ridge(x):
    """Height in pixels above the bottom row of the terrain at column x."""
    return 12 + 7 * math.sin(x / 4.0) + 4 * math.sin(x / 1.7 + 1.0)


def colour_at(x, y_from_bottom):
    top = int(round(ridge(x)))
    if y_from_bottom > top:
        return FACE
    if y_from_bottom == top:
        return OUTLINE
    # Bands of the height field, brightest at the peaks.
    if y_from_bottom >= 19:
        return SNOW
    if y_from_bottom >= 14:
        return BRIGHT
    if (x + y_from_bottom) % 4 == 0:
        return SHADOW
    return GREEN if y_from_bottom >= 6 else DARK_GREEN


def main(path):
    stride = ((WIDTH * 4 + 31) // 32) * 4
    rows = []
    for y in range(HEIGHT):  # bottom-up: the first stored row is the bottom of the picture
        nibbles = [colour_at(x, y) for x in range(WIDTH)] + [0]
        row = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
        rows.append(row.ljust(stride, b"\0"))
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    with open(path, "wb") as out:
        out.write(file_header + info_header + palette + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "button.bmp")
