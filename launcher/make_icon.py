#!/usr/bin/env python3
"""Draws the launcher's icon: a clock face at 16, 24, 32 and 48 pixels, each at 8 and 32 bits per
pixel, written as one .ico. Pure arithmetic, so every build makes the same bytes."""
import struct
import sys

SIZES = (16, 24, 32, 48)
# Palette indexes (8 bpp) and their colours (blue, green, red).
CLEAR, RIM, FACE, HAND = 0, 1, 2, 3
COLOURS = {CLEAR: (0, 0, 0), RIM: (0x80, 0x4A, 0x1F), FACE: (0xF4, 0xF1, 0xEC), HAND: (0x2B, 0x39, 0xC0)}


def pixel(size, x, y):
    centre = (size - 1) / 2
    radius = size / 2 - 0.5
    dx, dy = x - centre, centre - y  # y up
    distance = (dx * dx + dy * dy) ** 0.5
    if distance > radius:
        return CLEAR
    if distance > radius - max(1.0, size / 12):
        return RIM
    width = max(0.5, size / 24)
    if abs(dx) <= width and 0 <= dy <= radius * 0.7:  # towards twelve
        return HAND
    if abs(dy) <= width and 0 <= dx <= radius * 0.5:  # towards three
        return HAND
    return FACE


def rows_bottom_up(size):
    return [[pixel(size, x, y) for x in range(size)] for y in reversed(range(size))]


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def image(size, bits):
    rows = rows_bottom_up(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    if bits == 8:
        palette = b"".join(struct.pack("<BBBB", *COLOURS.get(i, (0, 0, 0)), 0) for i in range(256))
        colour = b"".join(padded(bytes(row)) for row in rows)
    else:
        palette = b""
        colour = b"".join(
            padded(b"".join(struct.pack("<BBBB", *COLOURS[p], 0 if p == CLEAR else 255) for p in row))
            for row in rows)
    mask = b""
    for row in rows:
        bits_row = bytearray((size + 7) // 8)
        for x, p in enumerate(row):
            if p == CLEAR:
                bits_row[x // 8] |= 0x80 >> (x % 8)
        mask += padded(bytes(bits_row))
    return header + palette + colour + mask


def main(path):
    images = [(size, bits, image(size, bits)) for size in SIZES for bits in (8, 32)]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, bits, blob in images:
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bits, len(blob), offset + len(data))
        data += blob
    with open(path, "wb") as out:
        out.write(directory + entries + data)


if __name__ == "__main__":
    main(sys.argv[1])
