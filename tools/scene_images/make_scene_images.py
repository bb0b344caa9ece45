#!/usr/bin/env python3
"""Writes the images of the sample's first scene into sample/images/.

  ambience.png   the ambience sphere map the mixer reads by the view-space normal: a soft
                 sky above, a warm floor bounce below, a brighter key towards upper left
  env.png        the environment sphere map for reflections: sky gradient, a bright sun,
                 a row of windows on the horizon, a dark tiled floor below
  tiles.png      floor albedo: stone tiles with grout, in linear light (the G-buffer holds
                 linear albedo; the tone mapper encodes for the display)
  tiles_h.png    height of the tiles (grout low), for the normal mapping
  plaster.png    a pale, slightly mottled albedo for the props
  flat_h.png     an even mid-grey height (no bumps)

Sphere maps address a direction r as the mixer does: m = 2 sqrt(rx^2 + ry^2 + (1 - rz)^2),
u = rx / m + 0.5, v = 0.5 - ry / m (view space, +z away from the eye, so the centre of the
map is the direction back towards the eye). Plain zlib, no imaging library.
Run from the repository root: python3 tools/scene_images/make_scene_images.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math

OUT = "sample/images/"


def write_png(name, w, h, pixel):
    png_out.write_png(OUT + name, w, h, pixel)


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(e0, e1, x):
    t = max(0.0, min(1.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def sphere_direction(x, y, n):
    """The direction a sphere-map texel stands for, or None outside the disc."""
    a = (x + 0.5) / n * 2 - 1
    b = 1 - (y + 0.5) / n * 2
    d = a * a + b * b
    if d > 1:
        a, b, d = a / math.sqrt(d), b / math.sqrt(d), 1.0
    nz = math.sqrt(max(0.0, 1 - d))
    return (2 * nz * a, 2 * nz * b, 1 - 2 * nz * nz)


def hash2(ix, iy, seed):
    h = (ix * 374761393 + iy * 668265263 + seed * 144269504) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def value_noise(x, y, cell, seed, period):
    gx, gy = x / cell, y / cell
    ix, iy = int(math.floor(gx)), int(math.floor(gy))
    fx, fy = gx - ix, gy - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    p = period // cell

    def v(i, j):
        return hash2(i % p, j % p, seed)

    top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx
    bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx
    return top + (bottom - top) * fy


def fractal(x, y, seed, period):
    return (value_noise(x, y, 32, seed, period) * 0.5 + value_noise(x, y, 16, seed + 1, period) * 0.3 +
            value_noise(x, y, 8, seed + 2, period) * 0.2)


SKY_TOP = (0.42, 0.55, 0.85)
SKY_LOW = (0.80, 0.78, 0.74)
GROUND = (0.30, 0.22, 0.16)
KEY = (-0.5, 0.7, -0.5)  # towards upper left, in front


AMB_TOP = (0.62, 0.66, 0.76)
AMB_GROUND = (0.42, 0.34, 0.27)


def ambience(x, y):
    r = sphere_direction(x, y, 128)
    up = r[1]
    c = lerp(AMB_GROUND, SKY_LOW, smooth(-0.6, 0.1, up))
    c = lerp(c, AMB_TOP, smooth(0.1, 1.0, up))
    k = max(0.0, sum(p * q for p, q in zip(r, KEY)) / math.sqrt(sum(q * q for q in KEY)))
    return tuple(min(1.0, ch * 0.85 + 0.25 * k * k) for ch in c)


def env(x, y):
    n = 256
    r = sphere_direction(x, y, n)
    up = r[1]
    if up >= 0:
        c = lerp(SKY_LOW, SKY_TOP, smooth(0.0, 0.7, up))
        # windows along the horizon
        azimuth = math.atan2(r[0], r[2])
        if up < 0.16 and math.cos(azimuth * 18) > 0.55 and 0.03 < up:
            c = (1.0, 0.95, 0.82)
        sun = (0.6, 0.55, 0.58)
        s = sum(p * q for p, q in zip(r, sun)) / math.sqrt(sum(q * q for q in sun))
        c = lerp(c, (1.0, 0.97, 0.9), smooth(0.985, 0.995, s))
    else:
        # the floor seen in the mirror: dark tiles fading into the horizon haze
        t = -1.0 / min(up, -1e-3)
        u, v = r[0] * t, r[2] * t
        tile = 0.75 if (int(math.floor(u)) + int(math.floor(v))) % 2 == 0 else 1.0
        c = lerp(tuple(g * tile * 0.6 for g in GROUND), SKY_LOW, smooth(-0.25, 0.0, up))
    return c


def tiles(x, y):
    n, tile = 256, 64
    gx, gy = x % tile, y % tile
    grout = min(gx, gy, tile - 1 - gx, tile - 1 - gy) < 2
    i, j = x // tile, y // tile
    shade = 0.82 + 0.18 * hash2(i, j, 7)
    grain = 0.85 + 0.3 * fractal(x, y, 3, n)
    if grout:
        return (0.12, 0.11, 0.10)
    base = (0.42, 0.36, 0.30) if (i + j) % 2 == 0 else (0.30, 0.30, 0.31)
    return tuple(c * shade * grain for c in base)


def tiles_h(x, y):
    tile = 64
    gx, gy = x % tile, y % tile
    edge = min(gx, gy, tile - 1 - gx, tile - 1 - gy)
    h = 0.3 + 0.5 * smooth(0.0, 4.0, edge) + 0.1 * fractal(x, y, 11, 256)
    return (h, h, h)


def plaster(x, y):
    g = 0.62 + 0.12 * fractal(x, y, 5, 128)
    return (g, g * 0.97, g * 0.92)


def flat_h(x, y):
    return (0.5, 0.5, 0.5)


write_png("ambience.png", 128, 128, ambience)
write_png("env.png", 256, 256, env)
write_png("tiles.png", 256, 256, tiles)
write_png("tiles_h.png", 256, 256, tiles_h)
write_png("plaster.png", 128, 128, plaster)
write_png("flat_h.png", 8, 8, flat_h)
