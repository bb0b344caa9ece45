#!/usr/bin/env python3
"""Writes src/app/dialog_picture.png, the 390 x 330 picture of the start-up dialog.

A dusk sky over a receding grid floor, a banded sun and the title word in block letters.
Written by tools/png_out.py (plain zlib, no imaging library). Run from the repository root:
    python3 tools/dialog_picture/make_dialog_picture.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math

W, H = 390, 330
HORIZON = 205

# Block letters on a 5 x 7 grid.
GLYPHS = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
}
CELL = 9
TEXT = "KOR"
TEXT_W = len(TEXT) * 5 * CELL + (len(TEXT) - 1) * 2 * CELL
TEXT_X, TEXT_Y = (W - TEXT_W) // 2, 26


def letter_cover(x, y):
    lx, ly = x - TEXT_X, y - TEXT_Y
    if lx < 0 or ly < 0 or ly >= 7 * CELL:
        return False
    step = 7 * CELL
    i, cx = divmod(lx, step)
    if i >= len(TEXT) or cx >= 5 * CELL:
        return False
    return GLYPHS[TEXT[i]][ly // CELL][cx // CELL] == "X"


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def sky(x, y):
    t = y / HORIZON
    c = mix((12, 10, 40), (190, 70, 110), t ** 1.6)
    # sun: a disc cut by bands that widen toward the horizon
    dx, dy = x - W / 2, y - (HORIZON - 10)
    r = math.hypot(dx, dy)
    if r < 62 and dy < 10:
        band = (HORIZON - y) % 12 < 12 - max(0, (y - 120) / 9)
        if band:
            c = mix((255, 210, 90), (255, 90, 120), max(0.0, min(1.0, (y - 130) / 70)))
    glow = math.exp(-max(0.0, r - 60) / 40)
    c = mix(c, (255, 150, 130), 0.35 * glow)
    return c


def floor(x, y):
    depth = (y - HORIZON + 1) / (H - HORIZON)
    c = mix((40, 12, 50), (10, 6, 24), depth)
    z = 1.0 / depth
    # distance to the nearest grid line, in pixels, for lines across and along the floor
    hz = z * 0.8
    across = abs(hz - round(hz)) / (0.8 * z * z / (H - HORIZON))
    u = (x - W / 2) * z / 40
    along = abs(u - round(u)) / (z / 40)
    d = min(across, along)
    fade = min(1.0, depth * 4)  # lines closer than a pixel apart melt into a haze
    if d < 1.2:
        c = mix(c, (255, 80, 200), (1.2 - d) / 1.2 * fade)
    c = mix(c, (150, 50, 130), (1 - fade) * 0.5)
    return c


def pixel(x, y):
    c = sky(x, y) if y < HORIZON else floor(x, y)
    if letter_cover(x, y):
        c = mix((250, 250, 255), (120, 200, 255), (y - TEXT_Y) / (7 * CELL))
    elif letter_cover(x - 3, y - 3):
        c = mix(c, (0, 0, 0), 0.6)
    return bytes(max(0, min(255, int(v))) for v in c)


png_out.write_png_rows("src/app/dialog_picture.png", W, H, 3,
                       (b"".join(pixel(x, y) for x in range(W)) for y in range(H)))
