#!/usr/bin/env python3
"""Draws the application icon, src/vorn/app/brand/res/png/vorn-<size>.png, in every size
the brand package embeds: a rounded square with a teal-to-indigo gradient carrying a white
"V" of two strokes, anti-aliased from signed distances (no image library needed)."""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 128, 180, 256, 512, 1024]


def png(size, rows):
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rounded_box(px, py, half, radius):
    qx, qy = abs(px) - half + radius, abs(py) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def draw(size):
    s = float(size)
    rows = []
    half = s * 0.46
    radius = s * 0.2
    stroke = max(1.2, s * 0.075)
    left, right, bottom, top = (-s * 0.22, -s * 0.2), (s * 0.22, -s * 0.2), (0.0, s * 0.22), None
    for y in range(size):
        row = []
        py = y + 0.5 - s / 2
        for x in range(size):
            px = x + 0.5 - s / 2
            box = max(0.0, min(1.0, 0.5 - rounded_box(px, py, half, radius)))
            if box <= 0.0:
                row += [0, 0, 0, 0]
                continue
            t = (py + half) / (2 * half)
            r, g, b = 20 + 40 * t, 170 - 110 * t, 160 + 60 * t
            v = min(segment(px, py, left[0], left[1], bottom[0], bottom[1]),
                    segment(px, py, right[0], right[1], bottom[0], bottom[1])) - stroke
            mark = max(0.0, min(1.0, 0.5 - v))
            r, g, b = (r + (250 - r) * mark, g + (250 - g) * mark, b + (250 - b) * mark)
            row += [int(r + 0.5), int(g + 0.5), int(b + 0.5), int(255 * box + 0.5)]
        rows.append(row)
    return png(size, rows)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "vorn", "app", "brand", "res", "png")
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        with open(os.path.join(out, "vorn-%d.png" % size), "wb") as f:
            f.write(draw(size))


if __name__ == "__main__":
    sys.exit(main())
