#!/usr/bin/env python3
"""Writes the sample's title images (drawn by "kuva") into sample/images/.

  title_demoplayer.png  "DEMOPLAYER"
  title_glow.png        "GLOW"
  title_dof.png         "DEPTH OF FIELD"
  title_godrays.png     "GOD RAYS"

White letters on a transparent ground (RGBA, alpha = coverage), built from a 5 x 7 dot
font: every dot is a rounded square with a soft edge, so the letters keep smooth borders
when the quad is scaled. Written by tools/png_out.py (plain zlib, no imaging library).
Run from the repository root: python3 tools/title_images/make_title_images.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

OUT = "sample/images/"
CELL = 12      # pixels per dot
MARGIN = 16    # pixels around the text
RADIUS = 3.0   # rounding of a dot's corners, in pixels
SOFT = 1.2     # width of the soft edge, in pixels

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    " ": ["00000"] * 7,
}


def write_png(name, w, h, rgba):
    png_out.write_png_rows(OUT + name, w, h, 4, (rgba[y * w * 4:(y + 1) * w * 4] for y in range(h)))


def dot_coverage(px, py, cx, cy):
    """Coverage of pixel centre (px, py) by the rounded square of the dot at cell (cx, cy)."""
    half = CELL / 2.0 - 0.5
    dx = max(abs(px - (cx + 0.5) * CELL) - (half - RADIUS), 0.0)
    dy = max(abs(py - (cy + 0.5) * CELL) - (half - RADIUS), 0.0)
    d = (dx * dx + dy * dy) ** 0.5 - RADIUS
    return min(max(0.5 - d / SOFT, 0.0), 1.0)


def title(name, text):
    cols = len(text) * 6 - 1
    w = cols * CELL + 2 * MARGIN
    h = 7 * CELL + 2 * MARGIN
    on = set()
    for i, ch in enumerate(text):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    on.add((i * 6 + col, row))
    rgba = bytearray(w * h * 4)
    for y in range(h):
        for x in range(w):
            px, py = x + 0.5 - MARGIN, y + 0.5 - MARGIN
            cx, cy = int(px // CELL), int(py // CELL)
            a = 0.0
            for ny in (cy - 1, cy, cy + 1):
                for nx in (cx - 1, cx, cx + 1):
                    if (nx, ny) in on:
                        a = max(a, dot_coverage(px, py, nx, ny))
            o = (y * w + x) * 4
            rgba[o:o + 4] = bytes((255, 255, 255, int(round(a * 255))))
    write_png(name, w, h, rgba)


title("title_demoplayer.png", "DEMOPLAYER")
title("title_glow.png", "GLOW")
title("title_dof.png", "DEPTH OF FIELD")
title("title_godrays.png", "GOD RAYS")
