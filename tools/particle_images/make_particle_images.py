#!/usr/bin/env python3
"""Writes the sprites of the sample's particle scene into sample/images/.

  particle.png    a soft round dot: white, alpha falling off smoothly to 0 at the rim
                  (forward particles blend it; deferred ones cut it out at alpha 0.5)
  particle_h.png  the height of a hemisphere over the same disc (1 at the centre, 0 at the
                  rim), which the deferred particles turn into a bumped, lifted surface

Plain zlib, no imaging library. Run from the repository root:
python3 tools/particle_images/make_particle_images.py
"""
import os.path
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import png_out  # noqa: E402

import math

OUT = "sample/images/"
SIZE = 64


def write_png(name, w, h, pixel):
    png_out.write_png(OUT + name, w, h, pixel)


def radius(x, y):
    u = (x + 0.5) / SIZE * 2 - 1
    v = (y + 0.5) / SIZE * 2 - 1
    return math.sqrt(u * u + v * v)


def dot(x, y):
    r = radius(x, y)
    a = max(0.0, 1 - r * r) ** 1.5
    return (1, 1, 1, a)


def hemisphere(x, y):
    r = min(1.0, radius(x, y))
    h = math.sqrt(1 - r * r)
    return (h, h, h, 1)


write_png("particle.png", SIZE, SIZE, dot)
write_png("particle_h.png", SIZE, SIZE, hemisphere)
