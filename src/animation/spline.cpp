// animation/spline: closed Hermite curve with re-timed segments.
#include "animation/spline.h"

#include <cmath>
#include <cstdint>
#include <limits>

using F4 = std::array<float, 4>;

namespace {

F4 Sub(const F4& a, const F4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]}; }

float Length(const F4& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]); }

// Scaled to length `len`; a zero vector stays zero.
F4 WithLength(const F4& a, float len) {
  const float l = Length(a);
  if (l <= 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  const float k = len / l;
  return {a[0] * k, a[1] * k, a[2] * k, a[3] * k};
}

// Truncation toward zero that cannot overflow: out-of-range values (and NaN)
// would make the conversion undefined, so they report failure instead.
bool Truncate(float v, int64_t& out) {
  constexpr float kLimit = 9.0e18f;
  if (!(std::fabs(v) < kLimit)) return false;
  out = static_cast<int64_t>(v);
  return true;
}

}  // namespace

F4 Hermite(float s, const F4& a, const F4& b, const F4& ta, const F4& tb) {
  const float s2 = s * s, s3 = s2 * s;
  const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
  const float h01 = 3.0f * s2 - 2.0f * s3;
  const float h10 = s3 - 2.0f * s2 + s;
  const float h11 = s3 - s2;
  F4 r;
  for (int k = 0; k < 4; ++k) r[k] = h00 * a[k] + h01 * b[k] + h10 * ta[k] + h11 * tb[k];
  return r;
}

void Spline::AddKey(float time, float x, float y, float z) { keys.push_back({{x, y, z, 0.0f}, time}); }

void Spline::AddKey(float time, float x, float y, float z, float w) { keys.push_back({{x, y, z, w}, time}); }

std::array<float, 3> Spline::Evaluate3(float x) const {
  const F4 v = Evaluate(x);
  return {v[0], v[1], v[2]};
}

F4 Spline::Evaluate(float x) const {
  const int n = static_cast<int>(keys.size());
  if (n == 0) return {0.0f, 0.0f, 0.0f, 0.0f};
  const Key* K = keys.data();
  if (n == 1) return K[0].value;

  // Position within the pass, in whole units of 0.1 ms. A period shorter
  // than one unit cannot be wrapped by; the curve then runs open (no closing
  // segment) and holds its last key past the end.
  int64_t xi = 0, pi = 0;
  if (!Truncate(x * 10000.0f, xi)) return K[0].value;
  const bool wraps = Truncate(period * 10000.0f, pi) && pi != 0;
  int64_t pass = 0;
  float t = x;
  if (wraps) {
    int64_t p = 0;
    if (Truncate(x / period, p)) pass = p;
    t = static_cast<float>(xi % pi) / 10000.0f;
  }

  // Hold the last key once the allowed passes are over.
  if (loop >= 0 && pass >= loop && K[n - 1].time + static_cast<float>(loop) * period < x) return K[n - 1].value;

  auto next = [&](int i) {
    if (i + 1 < n) return K[i + 1].time;
    return wraps ? period : std::numeric_limits<float>::infinity();
  };
  int i = 0;
  while (i < n && next(i) <= t) ++i;
  i %= n;
  if (!wraps && i == n - 1) return K[n - 1].value;

  const int j = (i + 1) % n;
  const float segLen = i < j ? K[j].time - K[i].time : period - K[i].time + K[j].time;

  const F4& vi = K[i].value;
  const F4& vj = K[j].value;
  const float L = Length(Sub(vj, vi));
  if (L < 0.00001f) return vi;

  const int b = i == 0 ? n - 1 : i - 1;
  const int d = (i + 2) % n;
  const float prevLen = b < i ? K[i].time - K[b].time : period - K[b].time + K[i].time;
  const float nextLen = j < d ? K[d].time - K[j].time : period - K[j].time + K[d].time;
  const float Lprev = Length(Sub(vi, K[b].value));
  const float Lnext = Length(Sub(K[d].value, vj));

  F4 t0 = Sub(vj, K[b].value);
  if (Length(t0) < 0.00001f) t0 = Sub(vj, vi);
  F4 t1 = Sub(K[d].value, vi);
  if (Length(t1) < 0.00001f) t1 = Sub(vj, vi);
  t0 = WithLength(t0, L);
  t1 = WithLength(t1, L);

  // Two keys at one time leave no span to move along: stay at the first.
  float u = segLen != 0.0f ? (t - K[i].time) / segLen : 0.0f;

  // The timing curve is only monotonic inside the segment: outside it (a time
  // before the first key extrapolates backward) the search below runs away
  // to infinity, so there the plain parameter is used.
  if (prevLen > 0.00001f && nextLen > 0.00001f && segLen > 0.00001f && u >= 0.0f && u <= 1.0f) {
    // Re-time the segment: find s where the timing curve Q reaches u and use
    // Q's other coordinate as the curve parameter.
    const float k0 = (segLen / prevLen) * Lprev / L;
    const float k1 = (segLen / nextLen) * Lnext / L;
    const F4 h0 = WithLength({1.0f, k0, 0.0f, 0.0f}, 1.0f);
    const F4 h1 = WithLength({1.0f, k1, 0.0f, 0.0f}, 1.0f);
    const F4 zero{0.0f, 0.0f, 0.0f, 0.0f};
    const F4 one{1.0f, 1.0f, 0.0f, 0.0f};
    float s = u, step = 0.5f, e = 0.0f;
    F4 q{};
    for (int it = 0; it < 32 && (it == 0 || std::fabs(e) > 0.00001f); ++it) {
      q = Hermite(s, zero, one, h0, h1);
      e = q[0] - u;
      if (it <= 16) {
        s = s - 0.1f * e;
      } else if (std::fabs(e) > 0.00001f) {
        s = s - step * e;
        step = step / 2.0f;
      }
    }
    if (std::isfinite(q[1])) u = q[1];
  }
  return Hermite(u, vi, vj, t0, t1);
}
