// The closed Hermite spline: keys, holding, looping, re-timed segments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/spline.h"

namespace {

using V4 = std::array<float, 4>;

// A tolerance of 0 demands exact values; what and x serve just to label a failure.
void ExpectNear(const V4& got, const V4& want, float tol, const char* what, float x) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << what << " at x=" << x << " component " << k;
}

// A unit square walked in 8 s: every segment has the same length and duration.
Spline Square(int loop) {
  // The last key is at 6 and the period is 8, so the closing segment back to the first key takes
  // the remaining 2 s.
  Spline s;
  s.AddKey(0, 0, 0, 0);
  s.AddKey(2, 1, 0, 0);
  s.AddKey(4, 1, 1, 0);
  s.AddKey(6, 0, 1, 0);
  s.period = 8;
  s.loop = loop;
  return s;
}

TEST(Spline, DegenerateKeySets) {
  Spline one;
  one.AddKey(1, 3, 4, 5);
  one.period = 8;
  for (float x : {-3.0f, 0.0f, 1.0f, 7.9f, 100.0f}) ExpectNear(one.Evaluate(x), {3, 4, 5, 0}, 0, "one key", x);

  Spline same;
  // The first two keys coincide, which makes a segment of zero length. The third differs, so the
  // result cannot come from treating the whole curve as constant.
  same.AddKey(0, 2, 2, 2);
  same.AddKey(1, 2, 2, 2);
  same.AddKey(2, 5, 0, 0);
  same.period = 3;
  same.loop = -1;
  for (float x : {0.0f, 0.3f, 0.99f}) ExpectNear(same.Evaluate(x), {2, 2, 2, 0}, 0, "identical keys", x);

  // A period below the time unit cannot wrap: the curve runs open and holds.
  Spline flat;
  // The period keeps its default here. Between keys the values need only be finite, but past the
  // last key the curve must hold 3 although loop is -1.
  flat.AddKey(0, 0, 0, 0);
  flat.AddKey(1, 1, 0, 0);
  flat.AddKey(2, 3, 0, 0);
  flat.loop = -1;
  for (float x : {0.0f, 0.5f, 1.5f, 5.0f}) {
    const V4 v = flat.Evaluate(x);
    EXPECT_TRUE(std::isfinite(v[0])) << x;
  }
  ExpectNear(flat.Evaluate(5), {3, 0, 0, 0}, 0, "open curve past its end", 5);
  EXPECT_EQ(Spline().Evaluate(1), (V4{0, 0, 0, 0}));
}

TEST(Spline, LoopsAndHolds) {
  // The x is -sqrt(2) / 8: the midpoint formula checked in HermiteBasis, with unit tangents along
  // the diagonals at the two corners.
  const V4 closing{-0.1767767f, 0.5f, 0, 0};  // halfway from (0, 1) back to (0, 0)
  struct Case {
    const char* what;
    int loop;
    float x;
    V4 want;
  };
  // With a period of 8, x = 15 is time 7 of the second pass and x = 20 is time 4 of the third.
  // With loop 1, x = 14.5 is time 6.5 of the last pass, past the last key, so it holds.
  const std::vector<Case> cases = {
      {"loop 0 holds the last key", 0, 7, {0, 1, 0, 0}},
      {"loop 0 before the last key", 0, 5, {0.5f, 1.1767767f, 0, 0}},
      {"endless loop shows the closing segment", -1, 7, closing},
      {"endless loop, second pass", -1, 15, closing},
      {"endless loop wraps onto the first key", -1, 8, {0, 0, 0, 0}},
      {"loop 1 plays the second pass", 1, 13, {0.5f, 1.1767767f, 0, 0}},
      {"loop 1 then holds", 1, 14.5f, {0, 1, 0, 0}},
      {"a key time exactly", -1, 2, {1, 0, 0, 0}},
      {"another key time exactly", 0, 4, {1, 1, 0, 0}},
      {"a key time in a later pass", -1, 20, {1, 1, 0, 0}},
  };
  for (const Case& c : cases) ExpectNear(Square(c.loop).Evaluate(c.x), c.want, 2e-5f, c.what, c.x);
}

TEST(Spline, RetimesUnevenSegments) {
  // Segments of different lengths and durations; values from an independent
  // evaluation of the same construction in double precision.
  Spline s;
  // The segments last 1, 3 and 2 s and span distances of 1, 3 and about 3.16; each time tested
  // below is the middle of one.
  s.AddKey(0, 0, 0, 0);
  s.AddKey(1, 1, 0, 0);
  s.AddKey(4, 1, 3, 0);
  s.period = 6;
  s.loop = -1;
  const std::vector<std::pair<float, V4>> cases = {
      {0.5f, {0.5130230f, -0.2417886f, 0, 0}},
      {2.5f, {1.4720823f, 1.7142147f, 0, 0}},
      {5.0f, {0.1047153f, 1.8952847f, 0, 0}},
  };
  for (const auto& [x, want] : cases) ExpectNear(s.Evaluate(x), want, 1e-4f, "uneven", x);
  EXPECT_EQ(s.Evaluate3(2.5f)[1], s.Evaluate(2.5f)[1]);
}

TEST(Spline, FourComponentKeys) {
  Spline q;
  // The keys differ in w alone, so a check for identical keys that looked at x, y and z would
  // wrongly hold the first one. Halfway, w must have left 1.
  q.AddKey(0, 0, 0, 0, 1);
  q.AddKey(1, 0, 0, 0, -1);
  q.period = 2;
  q.loop = -1;
  ExpectNear(q.Evaluate(1), {0, 0, 0, -1}, 0, "w is interpolated too", 1);
  EXPECT_LT(std::fabs(q.Evaluate(0.5f)[3]), 0.999f);
}

TEST(Spline, HermiteBasis) {
  // With these tangents the midpoint's x is (1 + 5) / 2 + 1 / 8 = 3.125 and its y is (2 + 6) / 2 -
  // 1 / 8 = 3.875.
  const V4 a{1, 2, 3, 4}, b{5, 6, 7, 8}, ta{1, 0, 0, 0}, tb{0, 1, 0, 0};
  EXPECT_EQ(Hermite(0, a, b, ta, tb), a);
  EXPECT_EQ(Hermite(1, a, b, ta, tb), b);
  // Midpoint: (A + B) / 2 + (TA - TB) / 8.
  ExpectNear(Hermite(0.5f, a, b, ta, tb), {3.125f, 3.875f, 5, 6}, 1e-6f, "midpoint", 0.5f);
}

}  // namespace
