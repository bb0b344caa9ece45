"""Writes pictures of the sample's generators as PNG files with plain zlib (no imaging library).

`write_png`: `pixel(x, y)` gives the colour of one pixel as three (RGB) or four (RGBA) floats
from 0 to 1; the first pixel decides which, and every value is rounded and clamped to 0..255.
`write_png_rows`: the generator has made the 8-bit rows itself (w x channels bytes each, top
row first), as the pictures do whose bytes come from their own rounding.
"""
import struct
import zlib


def write_png_rows(path, w, h, channels, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    colour_type = {3: 2, 4: 6}[channels]
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def write_png(path, w, h, pixel):
    channels = len(tuple(pixel(0, 0)))

    def row(y):
        return bytes(max(0, min(255, int(round(c * 255)))) for x in range(w) for c in tuple(pixel(x, y))[:channels])

    write_png_rows(path, w, h, channels, (row(y) for y in range(h)))
