#!/usr/bin/env python3
"""Writes the sample's track files into sample/sync/: every effect's switch ("<layout>.ON")
and the parameters that follow the music (camera shots, light paths, the kick pulse,
the walkers' offset).

The soundtrack (tools/musicgen) runs at 120 BPM: a beat every 0.5 s, a bar every 2 s, a
new section every 4 or 8 bars. Tracks count rows at 14.4 a second, so a key lands on the
row nearest to its time. File format: a key count, then row (int32), value (float32) and
interpolation (byte: 0 step, 1 linear, 2 smooth, 3 ramp) per key, little-endian.
Run from the repository root: python3 tools/sample_tracks/make_sample_tracks.py
"""
import math
import os
import struct

ROWS = 14.4
BEAT = 0.5
BAR = 4 * BEAT
OUT = "sample/sync/"
STEP, LINEAR, SMOOTH, RAMP = 0, 1, 2, 3


def row(t):
    return int(round(t * ROWS))


def write(name, keys):
    """keys: (time in seconds, value, interpolation), in rising time; one key per row."""
    by_row = {}
    for t, v, i in keys:
        by_row[row(t)] = (v, i)
    with open(OUT + "sync_%s.track" % name, "wb") as f:
        f.write(struct.pack("<i", len(by_row)))
        for r in sorted(by_row):
            v, i = by_row[r]
            f.write(struct.pack("<ifB", r, float(v), i))


def switch(name, spans):
    """An ON track that is 1 inside the (start, end) spans and 0 elsewhere."""
    keys = [(0, 0, STEP)]
    for start, end in spans:
        keys += [(start, 1, STEP), (end, 0, STEP)]
    write(name + ".ON", keys)


os.makedirs(OUT, exist_ok=True)
for old in os.listdir(OUT):
    if old.endswith(".track"):
        os.remove(OUT + old)

# Effects that are on for as long as the timeline keeps them: one key, on from row 0.
ALWAYS_ON = ["cam", "lights", "lights_show", "scene", "mixer", "dflight", "hdr", "hdr_intro", "hdr_end",
             "intro", "end", "walk", "figures",
             # the post-effect scenes keep their own camera and lights
             "title", "camera_glow", "lights_glow", "mixer_night", "glow", "title_glow",
             "camera_dof", "lights_dof", "colonnade", "dof", "title_dof",
             "camera_godray", "lights_godray", "portico", "godray", "title_godrays",
             # the particle scene
             "pix_camera", "pix_lights", "pix_sim", "pix_floor", "pix_balls", "pix_shade", "pix_sparks",
             # the games
             "arena_camera", "arena_floor", "arena", "mixer_arena", "hdr_arena", "cubicle_camera", "cubicle_back", "cubicle"]
for name in ALWAYS_ON:
    write(name + ".ON", [(0, 1, STEP)])
# The idle figure and the grid of columns come in with the snare and leave on the bars of
# the light show: on for two bars, off for one, from 32 s on.
switch("idler", [(16, 38), (40, 46), (48, 54)])
switch("grid", [(20, 36), (38, 44), (46, 52), (54, 56)])

# Camera shots: (start, end, eye from, eye to, target from, target to, fov). A shot starts on
# a bar; inside it the camera moves linearly, at its end it cuts to the next shot.
SHOTS = [
    # the title has no camera; the room (bass comes in at 8 s)
    (0, 12, (-8, 6, -12), (-6, 5, -11), (3, 1, 4), (3, 1.5, 4), 0.3),
    (12, 16, (-6, 3, 0), (-5, 3.2, -2), (8, 1.5, 8), (8, 1.5, 7), 0.28),
    # the walkers and the grid (snare at 16 s): a cut every two bars
    (16, 20, (-9, 3, -9), (-7, 2.5, -9.5), (-1, 1.5, 1), (0, 1.5, 1), 0.3),
    (20, 24, (-4, 3.5, -9), (-2.5, 3.5, -9), (-1, 1.6, 2), (0, 1.6, 2), 0.25),
    (24, 28, (-8, 7, -6), (-5, 7.5, -8), (4, 0.5, 4), (3, 0.5, 4), 0.3),
    (28, 32, (-9, 2.5, -2), (-8.5, 2.5, -3), (-4.5, 2, 4), (-4.5, 2, 4), 0.2),
    # the light show (pad at 32 s): slower shots, four bars each
    (32, 40, (-8, 6, -12), (-3, 4, -12), (3, 1, 4), (2, 1, 4), 0.3),
    (40, 48, (-6, 3, -7), (0, 4, -9), (6, 1, 6), (5, 1, 6), 0.3),
    (48, 56, (-2, 9, -2), (2, 9, -4), (4, 0, 5), (3, 0, 6), 0.3),
]
tracks = {n: [] for n in ["px", "py", "pz", "lx", "ly", "lz", "fov"]}
for start, end, e0, e1, l0, l1, fov in SHOTS:
    last = end - 1 / ROWS
    for k, n in enumerate(["px", "py", "pz"]):
        tracks[n] += [(start, e0[k], LINEAR), (last, e1[k], STEP)]
    for k, n in enumerate(["lx", "ly", "lz"]):
        tracks[n] += [(start, l0[k], LINEAR), (last, l1[k], STEP)]
    tracks["fov"] += [(start, fov, STEP)]
for n, keys in tracks.items():
    write("cam." + n, keys)

# Light balls on circles around the room's middle, a key every beat (smooth between).
for i in range(4):
    keys = {"x": [], "y": [], "z": []}
    t = 0.0
    while t <= 80:
        a = 2 * math.pi * (t / 16.0 + i / 4.0)
        radius = 4.5 + 1.5 * math.sin(t * 0.4 + i)
        keys["x"].append((t, 2 + radius * math.cos(a), SMOOTH))
        keys["y"].append((t, 1.2 + 1.0 * (1 + math.sin(t * 0.7 + 2 * i)), SMOOTH))
        keys["z"].append((t, 3 + radius * math.sin(a), SMOOTH))
        t += BEAT
    for c in "xyz":
        write("lights_show.l%d%s" % (i, c), keys[c])

# The kick pulse: on every beat the lights flare to 6 and fall back to 1.5 within it.
pulse = []
t = 0.0
while t < 80:
    pulse += [(t, 6.0, LINEAR), (t + 0.35, 1.5, STEP)]
    t += BEAT
write("lights_show.pulse", pulse)

# The walkers cross the room in the walking section, along -z, then aside.
write("walk.x", [(16, -1, LINEAR), (24, -1, LINEAR), (32, 3, STEP)])
write("walk.z", [(16, 5, LINEAR), (24, -3, LINEAR), (32, -3, STEP)])
write("walk.y", [(0, 0, STEP)])
