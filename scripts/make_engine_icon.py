#!/usr/bin/env python3
"""Draws the engine's icon (a stack of three database disks on a tarn-blue tile) and writes
resources/tarn32.ico with 32x32 and 16x16 images (32-bit BGRA with an AND mask)."""
import struct, sys

def draw(size):
    px = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 32.0
    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = c
    def ellipse(cx, cy, rx, ry, c):
        for y in range(size):
            for x in range(size):
                dx = (x + 0.5 - cx * s) / (rx * s); dy = (y + 0.5 - cy * s) / (ry * s)
                if dx * dx + dy * dy <= 1.0:
                    px[y][x] = c
    tile, edge = (40, 96, 160, 255), (20, 60, 110, 255)
    rect(1, 1, 31, 31, edge); rect(2, 2, 30, 30, tile)
    body, top, rim = (235, 240, 245, 255), (255, 255, 255, 255), (120, 140, 165, 255)
    for i, y in enumerate((22, 16, 10)):
        ellipse(16, y + 3, 10, 3.5, rim)
        rect(6, y, 26, y + 3, body)
        ellipse(16, y, 10, 3.5, rim if i < 2 else rim)
        ellipse(16, y, 9.2, 2.8, top)
    return px

def bmp(px):
    size = len(px)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''.join(bytes((b, g, r, a)) for y in reversed(range(size)) for (r, g, b, a) in px[y])
    mask_row = ((size + 31) // 32) * 4
    mask = b''
    for y in reversed(range(size)):
        bits = bytearray(mask_row)
        for x in range(size):
            if px[y][x][3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + rows + mask

images = [bmp(draw(32)), bmp(draw(16))]
out = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, data in zip((32, 16), images):
    out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b''.join(images)
open(sys.argv[1] if len(sys.argv) > 1 else 'resources/tarn32.ico', 'wb').write(out)
