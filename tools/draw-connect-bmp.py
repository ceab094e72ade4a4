#!/usr/bin/env python3
"""Draws client-runtime/resources/connect.bmp, the download dialog's picture:
a globe passing a package down to a computer. 64 x 64, 24 bits, white ground.
    draw-connect-bmp.py <out.bmp>"""
import math
import struct
import sys

SIZE = 64
SCALE = 4  # samples per pixel along each axis
WHITE = (255, 255, 255)
GREEN = (0, 159, 57)
OCEAN = (40, 110, 200)
LAND = (70, 170, 90)
GRID = (190, 215, 245)
FRAME = (70, 75, 85)
SCREEN = (200, 228, 255)
BOX = (205, 150, 70)
BOX_EDGE = (140, 95, 35)


def inside_rect(x, y, left, top, right, bottom):
    return left <= x < right and top <= y < bottom


def colour_at(x, y):
    """The colour of the point (x, y) in pixel units; later shapes cover earlier ones."""
    colour = WHITE
    # Globe, top right.
    gx, gy, r = 44.0, 18.0, 15.0
    d = math.hypot(x - gx, y - gy)
    if d < r:
        colour = OCEAN
        u, v = (x - gx) / r, (y - gy) / r
        if (u + 0.3) ** 2 + (v + 0.2) ** 2 < 0.12 or (u - 0.35) ** 2 + (v - 0.35) ** 2 < 0.09:
            colour = LAND
        for lat in (-0.5, 0.0, 0.5):
            if abs(v - lat) < 0.04:
                colour = GRID
        for k in (0.0, 0.5):
            w = math.sqrt(max(0.0, 1 - v * v)) * k
            if abs(abs(u) - w) < 0.05:
                colour = GRID
        if d > r - 1.2:
            colour = FRAME
    # Computer, bottom left: screen, stand, foot.
    if inside_rect(x, y, 3, 33, 35, 55):
        colour = FRAME
        if inside_rect(x, y, 6, 36, 32, 52):
            colour = SCREEN
    if inside_rect(x, y, 16, 55, 22, 59) or inside_rect(x, y, 10, 59, 28, 62):
        colour = FRAME
    # Dotted path from the globe to the screen, with an arrow head.
    t_steps = 14
    for i in range(t_steps):
        t = (i + 0.5) / t_steps
        px = 31 + (19 - 31) * t
        py = 30 + (33 - 30) * t - 7 * math.sin(math.pi * t)
        if i % 3 != 2 and math.hypot(x - px, y - py) < 1.3:
            colour = GREEN
    ax, tip = 19.0, 41.5
    if tip - 7 <= y <= tip and abs(x - ax) <= (tip - y) * 0.8:
        colour = GREEN
    # The package on the screen.
    if inside_rect(x, y, 13, 42, 25, 50):
        colour = BOX_EDGE
        if inside_rect(x, y, 14, 43, 24, 49):
            colour = BOX
            if abs(x - 19) < 0.8 or abs(y - 45.5) < 0.6:
                colour = BOX_EDGE
    return colour


def pixel(px, py):
    total = [0, 0, 0]
    for sy in range(SCALE):
        for sx in range(SCALE):
            c = colour_at(px + (sx + 0.5) / SCALE, py + (sy + 0.5) / SCALE)
            for i in range(3):
                total[i] += c[i]
    return tuple(round(t / (SCALE * SCALE)) for t in total)


def write_bmp(path):
    row_bytes = (SIZE * 3 + 3) // 4 * 4
    rows = []
    for py in reversed(range(SIZE)):  # bottom row first
        row = bytearray()
        for px in range(SIZE):
            r, g, b = pixel(px, py)
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        rows.append(bytes(row))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    with open(path, "wb") as out:
        out.write(header + info + bits)


if __name__ == "__main__":
    write_bmp(sys.argv[1])
