"""Writes pictures of the sample's generators as PNG files with plain zlib (no imaging library).

`pixel(x, y)` gives the colour of one pixel as three (RGB) or four (RGBA) floats from 0 to 1;
the first pixel decides which, and every value is rounded and clamped to 0..255.
"""
import struct
import zlib


def write_png(path, w, h, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    channels = len(tuple(pixel(0, 0)))
    colour_type = {3: 2, 4: 6}[channels]
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            row += bytes(max(0, min(255, int(round(c * 255)))) for c in tuple(pixel(x, y))[:channels])
        rows.append(bytes(row))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)
