#!/usr/bin/env python3
"""Writes sample/images/valko.png, the default specular image of materials.

A material whose third map has no image gets this one on stage 2: near-white ("valko"),
so the surface keeps the specular intensity its parameters give, with a faint low-contrast
grain so that highlights do not look like plastic. 64 x 64, tiles seamlessly (the grain
is a sum of whole-period waves). Written by tools/png_out.py (plain zlib, no imaging library).
Run from the repository root: python3 tools/specular_image/make_valko_png.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math

N = 64
# (x frequency, y frequency, phase, amplitude): whole periods across the tile.
WAVES = [(3, 5, 0.4, 6.0), (7, 2, 1.9, 4.0), (11, 13, 2.7, 3.0), (17, 9, 0.8, 2.0)]


def value(x, y):
    v = 236.0
    for fx, fy, ph, amp in WAVES:
        v += amp * math.sin(2 * math.pi * (fx * x + fy * y) / N + ph)
    return max(0, min(255, int(round(v))))


png_out.write_png_rows("sample/images/valko.png", N, N, 3,
                       (b"".join(bytes([value(x, y)] * 3) for x in range(N)) for y in range(N)))
