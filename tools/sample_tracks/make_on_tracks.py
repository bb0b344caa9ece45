#!/usr/bin/env python3
"""Writes the sample's switch tracks: sync/sync_<effect>.ON.track, on (1) from row 0.

Every effect of the timeline is switched by its "<layout name>.ON" track; without the sync
editor the track comes from this file (a key count, then row, value and interpolation per
key, little-endian). Run from the repository root:
python3 tools/sample_tracks/make_on_tracks.py camera lights scene mixer dflight hdr \
    pix_camera pix_lights pix_sim pix_floor pix_balls pix_shade pix_sparks
"""
import struct
import sys

for name in sys.argv[1:]:
    with open("sample/sync/sync_%s.ON.track" % name, "wb") as f:
        f.write(struct.pack("<i", 1) + struct.pack("<ifB", 0, 1.0, 0))
