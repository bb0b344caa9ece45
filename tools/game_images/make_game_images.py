#!/usr/bin/env python3
"""Writes the images of the sample's game section into sample/images/.

The cubicle is drawn with fixed-function textures and no lighting, so its pieces get their
shape from the pictures themselves: light falls from the upper left of every image.

  crate_a.png     an amber box: a dark rim, a raised bevel (bright top and left, dark bottom
                  and right) around a slightly sunken panel with a cross brace
  crate_b.png     the same in teal, so neighbouring boxes tell apart
  cannon.png      gunmetal with yellow and black warning bands across it, unlike any box
  cubicle_back.png  the backdrop behind the cubicle (a full-screen picture): deep blue wall
                  panels under a soft pool of light, a dark floor below the stage
  cubicle_stage.png the stage under the room: warm boards, lighter at the front edge
  arena_floor.png the ship arena's floor albedo (linear light, for the G-buffer): dark
                  blue-grey plates with pale seams, quiet enough that the ships' lights
                  carry the picture

Plain zlib, no imaging library. Run from the repository root:
  python3 tools/game_images/make_game_images.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math
import os

OUT = "sample/images/"


def write_png(name, w, h, pixel):
    png_out.write_png(OUT + name, w, h, pixel)


def hash_noise(x, y, seed):
    """A repeatable value in 0..1 per texel."""
    n = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0


def scale(c, k):
    return tuple(v * k for v in c)


def crate(base, seed):
    n = 64
    rim, bevel = 3, 9

    def pixel(x, y):
        u, v = (x + 0.5) / n, (y + 0.5) / n
        edge = min(x, y, n - 1 - x, n - 1 - y)
        grain = 0.92 + 0.16 * hash_noise(x, y, seed)
        if edge < rim:
            return scale(base, 0.25)
        if edge < bevel:
            # Which side of the bevel: top and left face the light, bottom and right do not.
            top_left = min(x, y) <= min(n - 1 - x, n - 1 - y)
            return scale(base, (1.35 if top_left else 0.55) * grain)
        # The panel, a little sunken (a shadow under its top and left edge), with a brace.
        shade = 0.8 if min(x, y) < bevel + 3 else 0.95
        brace = abs(u - v) < 0.07 or abs(u + v - 1) < 0.07
        if brace:
            shade = 1.15
        return scale(base, shade * grain)
    return pixel


def cannon(x, y):
    n = 64
    metal = 0.22 + 0.1 * (1 - y / n) + 0.04 * hash_noise(x, y, 7)
    band = (x + y) // 8 % 2 == 0
    if y < 12 or y >= n - 12:
        return (0.95, 0.75, 0.1) if band else (0.08, 0.08, 0.08)
    return (metal * 0.9, metal, metal * 1.15)


def backdrop(x, y):
    w, h = 640, 360
    u, v = (x + 0.5) / w, (y + 0.5) / h
    if v > 0.93:
        # The floor in front of the stage.
        return scale((0.05, 0.05, 0.07), 1.0 - (v - 0.93) * 4)
    # A pool of light over the room's middle, darker towards the corners.
    d = math.hypot((u - 0.5) * 1.3, (v - 0.42) * 1.6)
    light = 0.25 + 0.85 * math.exp(-d * d * 2.5)
    px, py = x % 80, y % 60
    seam = px < 2 or py < 2
    bevel = 1.15 if (px < 5 or py < 5) else (0.85 if (px > 75 or py > 55) else 1.0)
    c = (0.05, 0.06, 0.11) if seam else scale((0.16, 0.22, 0.40), bevel)
    return scale(c, light * (0.96 + 0.08 * hash_noise(x // 2, y // 2, 3)))


def stage(x, y):
    w, h = 128, 64
    board = y // 8
    seam = y % 8 == 0 or (x + board * 37) % 64 == 0
    base = (0.55, 0.38, 0.24) if board % 2 else (0.5, 0.34, 0.21)
    k = 0.6 + 0.5 * (y / h) + 0.1 * hash_noise(x // 4, y, 11)
    return scale((0.18, 0.12, 0.08), 1.0) if seam else scale(base, k)


def arena_floor(x, y):
    n = 128
    px, py = x % 64, y % 64
    if px < 2 or py < 2:
        return (0.22, 0.27, 0.36)
    k = 0.9 + 0.15 * hash_noise(x // 4, y // 4, 5) + (0.06 if (x // 64 + y // 64) % 2 else 0.0)
    return scale((0.06, 0.07, 0.09), k)


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png("crate_a.png", 64, 64, crate((0.85, 0.52, 0.16), 1))
    write_png("crate_b.png", 64, 64, crate((0.16, 0.62, 0.68), 2))
    write_png("cannon.png", 64, 64, cannon)
    write_png("cubicle_back.png", 640, 360, backdrop)
    write_png("cubicle_stage.png", 128, 64, stage)
    write_png("arena_floor.png", 128, 128, arena_floor)
    print("wrote crate_a.png crate_b.png cannon.png cubicle_back.png cubicle_stage.png arena_floor.png")


if __name__ == "__main__":
    main()
