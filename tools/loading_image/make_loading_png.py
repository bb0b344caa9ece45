#!/usr/bin/env python3
"""Writes sample/textures/loading.png, the picture shown while the sample loads.

A dark blue gradient with a soft bright ring; written by tools/png_out.py (plain zlib, no
imaging library).
Run from the repository root: python3 tools/loading_image/make_loading_png.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math

W, H = 512, 288


def pixel(x, y):
    g = y / H
    r, gg, b = 20 + 30 * g, 24 + 40 * g, 48 + 80 * g
    dx, dy = (x - W / 2) / (H / 2), (y - H / 2) / (H / 2)
    ring = math.exp(-((math.sqrt(dx * dx + dy * dy) - 0.55) / 0.04) ** 2)
    return bytes(min(255, int(c)) for c in (r + 200 * ring, gg + 170 * ring, b + 120 * ring))


png_out.write_png_rows("sample/textures/loading.png", W, H, 3,
                       (b"".join(pixel(x, y) for x in range(W)) for y in range(H)))
