// demo/overlay: the statistics at the end of the render pass: one line per active effect
// (type, file, local time and duration, in its category's colour, with an ON/OFF label)
// and three lines of mesh counters, all as debug lines of level 1.
#pragma once

#include <cstdint>

#include "platform/gfx/types.h"

class Timeline;

// Colour of an effect category's line; categories outside the table keep `previous`.
gfx::Color CategoryColor(int category, gfx::Color previous);

// Draws the effect lines from line 4 and the counters after one empty line, then the render
// scale when the picture is drawn at another size than the window's.
void DrawStatistics(const Timeline& timeline);
