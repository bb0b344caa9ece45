// ComposeTransform and SegmentTransform.
#include <gtest/gtest.h>

#include <cmath>

#include "render/transforms.h"

TEST(ComposeTransform, ScaleRotationTranslationInOrder) {
  const math::Vector3 t{1, 2, 3}, s{2, 3, 4}, r90x{90, 0, 0}, r{30, 45, 60};
  struct Case {
    const char* what;
    const math::Vector3 *t, *s, *r;
    math::Matrix start;
    math::Matrix expected;
  } cases[] = {
      {"90 degrees about x", nullptr, nullptr, &r90x, {}, math::MatrixRotationX(1.570796012878418f)},
      {"all three", &t, &s, &r, math::MatrixScaling(5, 5, 5),
       math::MatrixScaling(2, 3, 4) * math::MatrixRotationX(static_cast<float>(30 * (6.2831840515136719 / 360.0))) *
           math::MatrixRotationY(static_cast<float>(45 / 360.0 * 6.2831840515136719)) *
           math::MatrixRotationZ(static_cast<float>(60 / 360.0 * 6.2831840515136719)) * math::MatrixTranslation(1, 2, 3)},
      // Without scale the caller's matrix is the start.
      {"translation only", &t, nullptr, nullptr, math::MatrixScaling(5, 5, 5), math::MatrixScaling(5, 5, 5) * math::MatrixTranslation(1, 2, 3)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    math::Matrix out = k.start;
    ComposeTransform(out, k.t, k.s, k.r);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(out.m[i][j], k.expected.m[i][j], 1e-6f) << i << "," << j;
  }
  // The angle is exactly the single-precision constant's quarter turn, not pi / 2.
  math::Matrix out;
  ComposeTransform(out, nullptr, nullptr, &r90x);
  EXPECT_EQ(out, math::MatrixRotationX(1.570796012878418f));
}

TEST(SegmentTransform, StretchesAUnitQuadBetweenTwoPoints) {
  struct Case {
    math::Vector3 p1, p2;
    math::Vector3 corner;  // where the quad's (1, 1, 0) corner lands
  } cases[] = {
      {{0, 0, 5}, {4, 0, 9}, {2 * std::sqrt(2.0f) + 2, 0.5f, 5}},  // |d| includes depth; z stays at p1
      {{1, 1, 0}, {1, 3, 0}, {0.5f, 3, 0}},                          // vertical: turned 90 degrees
      {{2, 2, 2}, {2, 2, 2}, {2, 2.5f, 2}},                          // no length: no NaN, not turned
  };
  for (const Case& c : cases) {
    math::Matrix m;
    SegmentTransform(m, {1, 0.5f, 1}, c.p1, c.p2);
    const math::Vector3 p = math::Vec3TransformCoord({1, 1, 0}, m);
    EXPECT_NEAR(p.x, c.corner.x, 1e-5f);
    EXPECT_NEAR(p.y, c.corner.y, 1e-5f);
    EXPECT_NEAR(p.z, c.corner.z, 1e-5f);
  }
}
