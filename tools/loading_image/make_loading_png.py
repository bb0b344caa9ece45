#!/usr/bin/env python3
"""Writes sample/textures/loading.png, the picture shown while the sample loads.

A dark blue gradient with a soft bright ring; plain zlib, no imaging library.
Run from the repository root: python3 tools/loading_image/make_loading_png.py
"""
import math
import struct
import zlib

W, H = 512, 288


def pixel(x, y):
    g = y / H
    r, gg, b = 20 + 30 * g, 24 + 40 * g, 48 + 80 * g
    dx, dy = (x - W / 2) / (H / 2), (y - H / 2) / (H / 2)
    ring = math.exp(-((math.sqrt(dx * dx + dy * dy) - 0.55) / 0.04) ** 2)
    return bytes(min(255, int(c)) for c in (r + 200 * ring, gg + 170 * ring, b + 120 * ring))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


raw = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(W)) for y in range(H))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
with open("sample/textures/loading.png", "wb") as f:
    f.write(png)
