// platform/text/outline_tessellator: glyph outlines to triangles, through GLU's tessellator.
//
// Two passes: the first resolves the outline under the non-zero rule (overlapping contours,
// glyphs that touch each other) into its boundary loops; the second triangulates those
// loops. Both the triangles and the loops use the same vertices, so the walls of an
// extrusion built on the loops meet the caps edge for edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/math/math.h"
#include "platform/text/font_face.h"

namespace text {

struct Tessellation {
  std::vector<math::Vector2> vertices;
  // Three vertex indices per triangle, counter-clockwise with y up.
  std::vector<uint32_t> triangles;
  // Closed loops of vertex indices: outer boundaries counter-clockwise, holes clockwise.
  std::vector<std::vector<uint32_t>> boundaries;
};

// Tessellates the filled area of `outline`. False (with the reason) when the tessellator
// reports an error; an empty outline gives an empty result and true.
bool TessellateOutline(const Outline& outline, Tessellation* out, std::string* error);

// Twice the signed area of a loop (positive for counter-clockwise with y up).
double LoopArea2(const std::vector<math::Vector2>& vertices, const std::vector<uint32_t>& loop);

}  // namespace text
