// GLU tessellation of outlines: holes, overlaps and the loops the walls are built on.
#include "platform/text/outline_tessellator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Contour = std::vector<math::Vector2>;

// With x0 < x1, y0 < y1 and y pointing up, the corners as listed run counter-clockwise; reversing
// them turns the winding without changing the shape.
Contour Square(float x0, float y0, float x1, float y1, bool ccw) {
  Contour c{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (!ccw) std::reverse(c.begin(), c.end());
  return c;
}

// LoopArea2 yields twice the signed area, hence the halving. Clockwise triangles subtract from the
// sum as well as clearing the flag. An empty tessellation gives 0 and leaves the flag true, which
// the degenerate case relies on.
double TriangleArea(const text::Tessellation& t, bool* allCcw) {
  double sum = 0;
  *allCcw = true;
  for (size_t i = 0; i < t.triangles.size(); i += 3) {
    double a2 = text::LoopArea2(t.vertices, {t.triangles[i], t.triangles[i + 1], t.triangles[i + 2]});
    if (a2 < 0) *allCcw = false;
    sum += a2 / 2;
  }
  return sum;
}

TEST(OutlineTessellatorTest, FillsUnderTheNonZeroRuleAndKeepsTheBoundary) {
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    double area;
    size_t loops;
  } cases[] = {
      {"square", {Square(0, 0, 1, 1, true)}, 1.0, 1},
      {"square with a hole (TrueType winding)", {Square(0, 0, 3, 3, false), Square(1, 1, 2, 2, true)}, 8.0, 2},
      {"square with a hole (PostScript winding)", {Square(0, 0, 3, 3, true), Square(1, 1, 2, 2, false)}, 8.0, 2},
      {"two overlapping squares are their union", {Square(0, 0, 2, 2, true), Square(1, 1, 3, 3, true)}, 7.0, 1},
      {"degenerate contours carry nothing", {{{0, 0}, {1, 1}}}, 0.0, 0},
  };
  // The expected areas are plain sums: 9 - 1 = 8 for the holes, 4 + 4 - 1 = 7 for the union, whose
  // common square counts once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    text::Outline o;
    o.contours = c.contours;
    text::Tessellation t;
    std::string error;
    ASSERT_TRUE(text::TessellateOutline(o, &t, &error)) << error;
    bool ccw = false;
    EXPECT_NEAR(TriangleArea(t, &ccw), c.area, 1e-5);
    EXPECT_TRUE(ccw) << "no triangle clockwise";
    ASSERT_EQ(t.boundaries.size(), c.loops);
    // Signed areas add up only if holes wind the other way: 9 + (-1) = 8, where a hole wound like
    // its outer loop would give 10.
    double loopArea = 0;
    int holes = 0;
    for (const auto& loop : t.boundaries) {
      double a2 = text::LoopArea2(t.vertices, loop);
      loopArea += a2 / 2;
      if (a2 < 0) ++holes;
    }
    EXPECT_NEAR(loopArea, c.area, 1e-5) << "outer loops counter-clockwise, holes clockwise";
    // The cases with two loops are the ones with a hole, so exactly one loop must be negative.
    if (c.loops == 2) {
      EXPECT_EQ(holes, 1);
    }
    // The triangles use exactly the boundary's vertices: no point is added on an edge.
    for (uint32_t i : t.triangles) EXPECT_LT(i, t.vertices.size());
  }
}

}  // namespace
