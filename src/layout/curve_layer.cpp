// layout/curve_layer: curve layers of parameters (points, point keys, mesh frames).
#include "layout/curve_layer.h"

#include <strings.h>

#include <cmath>
#include <utility>

#include "animation/spline.h"

namespace {

CurveFrameSource& FrameSource() {
  static CurveFrameSource source;
  return source;
}

// The angle constant the transform composer uses for degrees (the
// single-precision value of 6.283184), so angles read back compose exactly.
constexpr double kTurn = 6.2831840515136719;

// A curve's freq, scale and time_offset are parameters and may be curve layers
// themselves. A `ref` can lead such a parameter back to a curve that is being
// evaluated, which would recurse without end; and refs shared between levels
// multiply the work at every level. Real content nests a level or two, so a
// curve deeper than this produces nothing.
constexpr int kMaxCurveNesting = 8;
int curveNesting = 0;

struct NestingGuard {
  NestingGuard() { ++curveNesting; }
  ~NestingGuard() { --curveNesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

void SetCurveFrameSource(CurveFrameSource source) { FrameSource() = std::move(source); }

void DecomposeFrameTransform(const float m[16], float scale[3], float rotationDegrees[3], float translation[3]) {
  float r[3][3];
  for (int row = 0; row < 3; ++row) {
    const float* v = m + row * 4;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    scale[row] = len;
    for (int c = 0; c < 3; ++c) r[row][c] = len > 0.0f ? v[c] / len : (row == c ? 1.0f : 0.0f);
    translation[row] = m[12 + row];
  }
  // Rows of Rx(a) Ry(b) Rz(c) in the row-vector convention:
  //   [cb cc, cb sc, -sb], [.., .., sa cb], [.., .., ca cb].
  double a, b, c;
  const double sb = -static_cast<double>(r[0][2]);
  b = std::asin(sb < -1.0 ? -1.0 : (sb > 1.0 ? 1.0 : sb));
  if (std::fabs(sb) < 0.99999) {
    a = std::atan2(r[1][2], r[2][2]);
    c = std::atan2(r[0][1], r[0][0]);
  } else {
    // Gimbal lock: only a +- c is defined; put it all into a.
    c = 0.0;
    a = std::atan2(-r[2][1], r[1][1]);
  }
  rotationDegrees[0] = static_cast<float>(a / kTurn * 360.0);
  rotationDegrees[1] = static_cast<float>(b / kTurn * 360.0);
  rotationDegrees[2] = static_cast<float>(c / kTurn * 360.0);
}

bool EvaluateCurveLayer(const LayoutElement& layer, float w, float local, float start, float end, LayoutValue& v) {
  v = {0.0f, 0.0f, 0.0f, 0.0f};
  if (curveNesting >= kMaxCurveNesting) return false;
  const NestingGuard nesting;
  const LayoutElement& cv = layer.GetChild("curve");
  const float freq = cv.CountChildren("freq") > 0 ? cv.GetFloat("freq") : 1.0f;
  const LayoutVector scale = cv.CountChildren("scale") > 0 ? cv.GetVector("scale") : LayoutVector{1.0f, 1.0f, 1.0f};
  const float offset = cv.GetFloat("time_offset");
  const LayoutElement& p = cv.GetChild("points");

  const float x = freq * local + offset;
  const float period = cv.loopEnd > -500.0f ? cv.loopEnd : end;
  bool produced = false;
  v = {0.0f, 0.0f, 0.0f, 0.0f};

  auto sample = [&](const Spline& s) {
    const std::array<float, 4> r = s.Evaluate(x);
    v = {r[0] * scale[0] * w, r[1] * scale[1] * w, r[2] * scale[2] * w, w};
    produced = true;
  };

  // Evenly spaced points over the layer's span.
  const int n = p.CountChildren("point");
  if (n > 0) {
    Spline s;
    const float step = (end - start) / static_cast<float>(n);
    float t = 0.0f;
    for (int k = 0; k < n; ++k) {
      const LayoutValue q = p.GetChild("point", k).GetValue("");
      s.AddKey(t, q[0], q[1], q[2]);
      t += step;
    }
    s.period = period;
    s.loop = cv.loop;
    sample(s);
  }

  // Points with their own times; they win over evenly spaced ones.
  const int m = p.CountChildren("pointKey");
  if (m > 0) {
    Spline s;
    for (int k = 0; k < m; ++k) {
      const LayoutValue q = p.GetChild("pointKey", k).GetValue("");
      s.AddKey(q[0], q[1], q[2], q[3]);
    }
    s.period = period;
    s.loop = cv.loop;
    sample(s);
  }

  // A mesh frame's animated transform wins over both.
  if (p.CountChildren("file") > 0) {
    const std::string& file = p.GetString("file");
    const std::string& frame = p.GetString("track");
    const std::string& get = p.GetString("get");
    float mtx[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const CurveFrameSource& source = FrameSource();
    if (source && source(file, frame, x, mtx)) {
      float sc[3], rot[3], tr[3];
      DecomposeFrameTransform(mtx, sc, rot, tr);
      const float* picked = nullptr;
      if (strcasecmp(get.c_str(), "position") == 0)
        picked = tr;
      else if (strcasecmp(get.c_str(), "scale") == 0)
        picked = sc;
      else if (strcasecmp(get.c_str(), "rotate") == 0)
        picked = rot;  // degrees about X, Y, Z: what the effects' `rotate` vectors are
      if (picked) {
        v = {picked[0] * scale[0] * w, picked[1] * scale[1] * w, picked[2] * scale[2] * w, w};
        produced = true;
      }
    }
  }
  return produced;
}
