// render/transforms: the object transforms effects build from their parameters.
#pragma once

#include "platform/math/math.h"

// out = Scaling(scale) when scale is given (else out keeps what the caller put there),
// then x RotationX x RotationY x RotationZ of `rotationDegrees` when given, then
// x Translation(translation) when given. Degrees become radians as deg / 360 x 6.283184
// (the single-precision constant the content was authored against, not 2 pi).
void ComposeTransform(math::Matrix& out, const math::Vector3* translation, const math::Vector3* scale,
                      const math::Vector3* rotationDegrees);

// A unit quad stretched between two points: its x across |p2 - p1| (times sizes.x), y and
// z scaled by sizes.y and sizes.z, turned about Z to the segment's direction and centred
// between the points at p1's depth. A zero-length segment is not turned.
void SegmentTransform(math::Matrix& out, const math::Vector3& sizes, const math::Vector3& p1, const math::Vector3& p2);
