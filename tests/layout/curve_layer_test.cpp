// Curve layers of layout parameters: points, point keys, mesh frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout_test_owner.h"
#include "layout/curve_layer.h"
#include "layout/layout.h"
#include "platform/os/message.h"

namespace {

// The tests write a parameter p with a curve layer as XML, let a test owner supply the local time
// and the end time, and compare the value the layout computes. Curve values come from evenly
// spaced points, from point keys with their own times, or from a named frame of a mesh, which a
// callback supplies here. The remaining tests check that a layer without a result, circular
// references and absent elements end in a defined way. The frame source and the fatal handler are
// global, so a test that sets one resets it at its end.
const char* kSquare =
    "<point>0,0,0</point><point>1,0,0</point><point>1,1,0</point><point>0,1,0</point>";

// The first two strings become attributes of the layer and of its curve; curveBody holds the
// curve's own parameters, such as freq or scale, and goes in ahead of the points. All are pasted
// in unescaped, so they must already be valid XML.
std::string Layer(const std::string& layerAttrs, const std::string& curveAttrs, const std::string& curveBody,
                  const std::string& points) {
  return "<effect type=\"test\"><p " + layerAttrs + "><curve " + curveAttrs + ">" + curveBody + "<points>" +
         points + "</points></curve></p></effect>";
}

struct CurveCase {
  const char* what;
  std::string xml;
  // The owner's end time, which closes the layer's span when the layer has no end attribute of its
  // own.
  float ownerEnd;
  float local;
  LayoutValue want;  // GetValue("p"): the curve's (x, y, z, w) added to (0, 0, 0, 1)
};

TEST(CurveLayer, PointsAndPointKeys) {
  // Four points over 8 s lie 2 s apart, at 0, 2, 4 and 6, so local 7 is past the last one: it is
  // held there, or with an endless loop lies halfway back to the first. A span of 2 to 6 spaces
  // them 1 s apart, and local 3 hits the second point. The curve brings w = 1, which added to the
  // starting 1 gives 2; a fade weight of 0.5 makes it 1.5. With loopEnd 4, local 4 wraps to the
  // first key.
  const std::vector<CurveCase> cases = {
      {"four points, loop 0, held after the last", Layer("", "", "", kSquare), 8, 7, {0, 1, 0, 2}},
      {"four points, endless, closing segment", Layer("", "loop=\"-1\"", "", kSquare), 8, 7,
       {-0.1767767f, 0.5f, 0, 2}},
      {"points are spaced over the layer's span", Layer("start=\"2\" end=\"6\"", "", "", kSquare), 8, 3,
       {1, 0, 0, 2}},
      {"freq 2 and time_offset 1 sample at 2 x local + 1",
       Layer("", "", "<freq>2</freq><time_offset>1</time_offset>", kSquare), 8, 1, {1.1767767f, 0.5f, 0, 2}},
      {"scale per axis", Layer("", "", "<scale>2,3,4</scale>", kSquare), 8, 4, {2, 3, 0, 2}},
      {"fade weight scales all four", Layer("fadeIn=\"4\" curve=\"lin\"", "", "", kSquare), 8, 2,
       {0.5f, 0, 0, 1.5f}},
      {"point keys carry their times", Layer("", "", "", "<pointKey>0,5,0,0</pointKey><pointKey>3,7,0,0</pointKey>"),
       8, 3, {7, 0, 0, 2}},
      {"a time before the first point key extrapolates backward",
       Layer("", "", "", "<pointKey>1,1,0,0</pointKey><pointKey>2,2,1,0</pointKey><pointKey>3,4,0,0</pointKey>"), 4,
       0.5f, {2.8926949f, 0.2884875f, 0, 2}},
      {"point keys win over points", Layer("", "", "", std::string(kSquare) + "<pointKey>0,9,9,9</pointKey>"), 8, 1,
       {9, 9, 9, 2}},
      {"curve loopEnd is the period", Layer("", "loopEnd=\"4\" loop=\"-1\"", "",
                                            "<pointKey>0,0,0,0</pointKey><pointKey>2,2,0,0</pointKey>"),
       8, 4, {0, 0, 0, 2}},
      {"nothing under points leaves the fold", Layer("", "", "", ""), 8, 1, {0, 0, 0, 1}},
  };
  TestOwner owner;
  for (const CurveCase& c : cases) {
    // The same owner serves every case, so both times are set anew before each layout is read.
    owner.endTime = c.ownerEnd;
    owner.local = c.local;
    auto layout = LayoutFromXml(c.xml, &owner);
    const LayoutValue v = layout->GetValue("p");
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[k], c.want[k], 1e-4f) << c.what << " component " << k;
  }
}

TEST(CurveLayer, ProducingNothingKeepsTheClearFactor) {
  TestOwner owner;
  owner.local = 0.25f;
  auto layout = LayoutFromXml(
      "<effect><p>4</p><p clear=\"1\" fadeIn=\"1\" curve=\"lin\"><curve><points/></curve></p></effect>", &owner);
  LayoutValue out{};
  const LayoutEnvelope env = layout->GetChild("p", 1).EvaluateEnvelope(1.0f);
  // The layer is evaluated directly with the envelope it would get in the fold. The false result
  // tells "no value" apart from a value of zero.
  EXPECT_FALSE(EvaluateCurveLayer(layout->GetChild("p", 1), env.weight, env.local, env.start, env.end, out));
  // At local 0.25 the one-second linear fade gives a weight of 0.25. The clearing still applies
  // although the curve adds nothing: 4 x (1 - 0.25) = 3.
  EXPECT_FLOAT_EQ(layout->GetFloat("p"), 3.0f);
}

TEST(CurveLayer, RefCyclesAndDeepNestingEnd) {
  TestOwner owner;
  owner.local = 1;
  // The curve's time_offset falls back through ref to the layer that holds
  // the curve itself, and the chain of shared refs below triples the work at
  // every level: both must end, with nothing from the looping parameter.
  std::string chain;
  // With three references per level, 30 levels would cost 3^30, about 2 x 10^14, evaluations. The
  // test could not finish in practice without a limit on the depth or the work.
  for (int k = 0; k < 30; ++k) {
    // The last level, r29, points to r30, which no element carries, so the chain ends in a
    // reference that leads nowhere.
    const std::string next = "r" + std::to_string(k + 1);
    chain += "<q id=\"r" + std::to_string(k) + "\">";
    for (const char* n : {"freq", "scale", "time_offset"})
      chain += std::string("<") + n + "><curve ref=\"" + next + "\"><points><point>1,1,1</point></points></curve></" +
               n + ">";
    chain += "</q>";
  }
  auto layout = LayoutFromXml("<effect><t id=\"t\"><time_offset><curve ref=\"t\"><points><point>2,3,4</point>"
                              "</points></curve></time_offset></t>" + chain + "</effect>",
                              &owner);
  const LayoutValue looped = layout->GetChild("t").GetValue("time_offset");
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(looped[k])) << k;
  EXPECT_FLOAT_EQ(looped[0], 2.0f);  // the outer curve's one point; the inner levels gave up
  // The deepest level gives nothing, so its scale reads (0, 0, 0) and zeroes
  // every level above it.
  EXPECT_EQ(layout->GetChild("q").GetFloat("freq"), 0.0f);
}

TEST(CurveLayer, MissingCurveOrPointsIsFatal) {
  os::ThrowOnFatal();
  TestOwner owner;
  owner.local = 1;
  // In the third case the points name a file, and then a track is required as well; a get alone
  // does not do.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<effect><p/></effect>", "curve"},
      {"<effect><p><curve><freq>1</freq></curve></p></effect>", "points"},
      {"<effect><p><curve><points><file>m.x</file><get>scale</get></points></curve></p></effect>", "track"},
  };
  for (const auto& [xml, missing] : cases) {
    // Reading stays outside the try: an absent element is no error until the value is asked for.
    // The file name passed here is the one the message has to quote.
    auto layout = LayoutFromXml(xml, &owner, "fx/curves.xml");
    try {
      (void)layout->GetValue("p");
      ADD_FAILURE() << "no fatal error for " << missing;
    } catch (const os::FatalError& e) {
      EXPECT_EQ(e.text, "Error:\nMissing \"" + missing + "\" from effect xml \"fx/curves.xml\"");
    }
  }
  os::SetFatalHandler(nullptr);
}

// Row-vector rotation matrices, as the transform composer builds them.
using M3 = std::array<std::array<double, 3>, 3>;
// Vectors are rows multiplied from the left, so Mul(a, b) turns by a first and then by b. Swapping
// the arguments gives another rotation.
M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
// Axis 0, 1 and 2 are x, y and z. Each row is the image of one axis: 90 degrees about z takes x,
// (1, 0, 0), to (0, 1, 0).
M3 Rot(int axis, double degrees) {
  const double a = degrees / 360.0 * 6.2831840515136719, c = std::cos(a), s = std::sin(a);
  if (axis == 0) return M3{{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
  if (axis == 1) return M3{{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
  return M3{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

TEST(CurveLayer, MeshFrameSource) {
  // Frame transform: scale (2, 3, 4), rotation 30, -20, 10 degrees, translation (5, 6, 7).
  const M3 r = Mul(Mul(Rot(0, 30), Rot(1, -20)), Rot(2, 10));
  const double sc[3] = {2, 3, 4};
  // Each row of the rotation is multiplied by one scale factor, which means scaling before
  // rotating. The row lengths are then 2, 3 and 4, from which the scale can be read back.
  float frame[16] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) frame[i * 4 + j] = static_cast<float>(sc[i] * r[i][j]);
  // With row vectors the translation stands in the fourth row, elements 12 to 14.
  frame[12] = 5, frame[13] = 6, frame[14] = 7, frame[15] = 1;

  std::vector<float> askedTimes;
  // False means there is no such mesh. An unknown frame name still returns true and leaves m
  // untouched, so the caller has to fill m beforehand.
  SetCurveFrameSource([&](const std::string& file, const std::string& name, float time, float m[16]) {
    askedTimes.push_back(time);
    if (file != "x/robot.x") return false;
    if (name == "arm") std::copy(frame, frame + 16, m);
    return true;
  });
  TestOwner owner;
  owner.local = 1;
  // The point 9,9,9 stands beside the file, so a result of 9 shows that the mesh gave nothing. The
  // z scale of 2 shows that the curve's scale also applies to frame values.
  auto read = [&](const std::string& file, const std::string& track, const std::string& get) {
    return LayoutFromXml(Layer("", "", "<freq>3</freq><scale>1,1,2</scale>",
                               "<point>9,9,9</point><file>" + file + "</file><track>" + track + "</track><get>" +
                                   get + "</get>"),
                         &owner);
  };
  struct Case {
    const char* file;
    const char* track;
    const char* get;
    LayoutValue want;
  };
  // Only z is doubled: 7 becomes 14, the scale 4 becomes 8, the angle 10 becomes 20 and the
  // fallback 9 becomes 18. "Position" and "ROTATE" show that the case of get does not matter.
  const std::vector<Case> cases = {
      {"x/robot.x", "arm", "Position", {5, 6, 14, 2}},
      {"x/robot.x", "arm", "scale", {2, 3, 8, 2}},
      {"x/robot.x", "arm", "ROTATE", {30, -20, 20, 2}},
      {"x/robot.x", "leg", "position", {0, 0, 0, 2}},    // no such frame: identity
      {"x/robot.x", "arm", "size", {9, 9, 18, 2}},      // unknown get: the points stand
      {"x/missing.x", "arm", "position", {9, 9, 18, 2}},  // no mesh: the points stand
  };
  for (const Case& c : cases) {
    auto layout = read(c.file, c.track, c.get);
    const LayoutValue v = layout->GetValue("p");
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[k], c.want[k], 1e-3f) << c.get << " " << c.track << " " << k;
  }
  EXPECT_FLOAT_EQ(askedTimes.front(), 3.0f);  // sampled at freq x local + offset
  // The callback holds references to locals of this test, so it must not stay installed after the
  // test returns.
  SetCurveFrameSource(nullptr);
  auto layout = read("x/robot.x", "arm", "position");
  EXPECT_NEAR(layout->GetValue("p")[0], 9, 1e-4f);  // without a mesh source the file form gives nothing
}

TEST(CurveLayer, DecomposeNearGimbalLock) {
  // At 90 degrees about y the x and z turns act about the same axis, so many pairs of angles give
  // one rotation. The test therefore compares the recomposed matrices and does not expect 40, 90
  // and 0 back.
  const M3 r = Mul(Mul(Rot(0, 40), Rot(1, 90)), Rot(2, 0));
  float m[16] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i * 4 + j] = static_cast<float>(r[i][j]);
  float sc[3], rot[3], tr[3];
  DecomposeFrameTransform(m, sc, rot, tr);
  // Recompose: the angles must give back the same rotation.
  const M3 back = Mul(Mul(Rot(0, rot[0]), Rot(1, rot[1])), Rot(2, rot[2]));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[i][j], r[i][j], 1e-3) << i << "," << j;
}

}  // namespace
