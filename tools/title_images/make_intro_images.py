#!/usr/bin/env python3
"""Writes the sample's opening and end pictures into sample/images/.

  intro.png   a dark blue field with a glowing horizon line, under the opening title
  end.png     "THE END" in the same letters; the last picture of the demo

The letters come from a 5 x 7 grid per character, each cell drawn as a rounded square
with a faint halo. Written by tools/png_out.py (plain zlib, no imaging library).
Run from the repository root: python3 tools/title_images/make_intro_images.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math

W, H = 640, 360

FONT = {
    "D": ["1111.", "1...1", "1...1", "1...1", "1...1", "1...1", "1111."],
    "E": ["11111", "1....", "1....", "1111.", "1....", "1....", "11111"],
    "M": ["1...1", "11.11", "1.1.1", "1.1.1", "1...1", "1...1", "1...1"],
    "O": [".111.", "1...1", "1...1", "1...1", "1...1", "1...1", ".111."],
    "P": ["1111.", "1...1", "1...1", "1111.", "1....", "1....", "1...."],
    "L": ["1....", "1....", "1....", "1....", "1....", "1....", "11111"],
    "A": [".111.", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"],
    "Y": ["1...1", "1...1", ".1.1.", "..1..", "..1..", "..1..", "..1.."],
    "R": ["1111.", "1...1", "1...1", "1111.", "1.1..", "1..1.", "1...1"],
    "T": ["11111", "..1..", "..1..", "..1..", "..1..", "..1..", "..1.."],
    "H": ["1...1", "1...1", "1...1", "11111", "1...1", "1...1", "1...1"],
    "N": ["1...1", "11..1", "1.1.1", "1.1.1", "1..11", "1...1", "1...1"],
    " ": ["....."] * 7,
}


def cells(text, cell, cy):
    """Centres of the lit cells of `text`, centred horizontally, its middle row at cy."""
    width = len(text) * 6 - 1
    x0 = (W - width * cell) / 2 + cell / 2
    y0 = cy - 3 * cell
    out = []
    for i, ch in enumerate(text):
        for row, bits in enumerate(FONT[ch]):
            for col, b in enumerate(bits):
                if b == "1":
                    out.append((x0 + (i * 6 + col) * cell, y0 + row * cell))
    return out


def picture(text, cell, cy, tint):
    lit = cells(text, cell, cy)
    img = []
    for y in range(H):
        row = []
        for x in range(W):
            g = y / H
            r, gg, b = 6 + 10 * g, 8 + 14 * g, 20 + 34 * g
            horizon = math.exp(-((y - H * 0.78) / 3.0) ** 2) + 0.35 * math.exp(-((y - H * 0.78) / 18.0) ** 2)
            r, gg, b = r + 120 * horizon, gg + 150 * horizon, b + 220 * horizon
            row.append([r, gg, b])
        img.append(row)
    half = cell * 0.42
    reach = int(cell * 1.6)
    for cx, cy2 in lit:
        for y in range(max(0, int(cy2 - reach)), min(H, int(cy2 + reach) + 1)):
            for x in range(max(0, int(cx - reach)), min(W, int(cx + reach) + 1)):
                dx, dy = abs(x - cx), abs(y - cy2)
                d = max(dx, dy)
                core = 1.0 if d <= half else 0.0
                halo = 0.18 * math.exp(-((d - half) / (cell * 0.5)) ** 2) if d > half else 0.0
                p = img[y][x]
                for k in range(3):
                    p[k] = max(p[k], p[k] + 255 * halo * tint[k])
                    if core:
                        p[k] = 255 * tint[k] * (0.85 + 0.15 * (1 - dy / half))
    return img


def write_png(name, img):
    png_out.write_png_rows("sample/images/" + name, W, H, 3,
                           (bytes(max(0, min(255, int(c))) for p in row for c in p) for row in img))


write_png("intro.png", picture("", 9, H * 0.45, (1.0, 0.86, 0.62)))
write_png("end.png", picture("THE END", 11, H * 0.45, (0.7, 0.85, 1.0)))
