// render/transforms: ComposeTransform and SegmentTransform.
#include "render/transforms.h"

#include <cmath>

namespace {

// 6.283184 as a float holds exactly this value; the conversion runs in double from it.
constexpr double kFullTurn = 6.2831840515136719;

float ToRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) / 360.0 * kFullTurn); }

}  // namespace

void ComposeTransform(math::Matrix& out, const math::Vector3* translation, const math::Vector3* scale,
                      const math::Vector3* rotationDegrees) {
  if (scale) out = math::MatrixScaling(scale->x, scale->y, scale->z);
  if (rotationDegrees) {
    out = out * math::MatrixRotationX(ToRadians(rotationDegrees->x));
    out = out * math::MatrixRotationY(ToRadians(rotationDegrees->y));
    out = out * math::MatrixRotationZ(ToRadians(rotationDegrees->z));
  }
  if (translation) out = out * math::MatrixTranslation(*translation);
}

void SegmentTransform(math::Matrix& out, const math::Vector3& sizes, const math::Vector3& p1, const math::Vector3& p2) {
  const math::Vector3 d = p2 - p1;
  // 0 / 0 would turn the whole matrix into NaN; a segment without direction is not turned.
  const float angle = (d.x == 0.0f && d.y == 0.0f) ? 0.0f : std::atan(d.y / d.x);
  out = math::MatrixScaling(math::Vec3Length(d) * 0.5f * sizes.x, sizes.y, sizes.z) * math::MatrixRotationZ(angle) *
        math::MatrixTranslation(p1.x + d.x * 0.5f, p1.y + d.y * 0.5f, p1.z);
}
