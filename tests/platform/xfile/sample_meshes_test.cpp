// The generated sample meshes: they read back, the plane covers clip space, and
// the skinned figure is consistent (bones, weights, bind pose, animation tracks).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "platform/xfile/x_reader.h"

namespace {

using namespace xfile;

const std::string kSample = std::string(DP_SOURCE_DIR) + "/sample/x/";

Scene Load(const char* file) {
  ReadResult r = ReadXFileFromPath(kSample + file);
  EXPECT_TRUE(r.ok()) << file << ": " << r.error;
  return r.scene;
}

TEST(SampleMeshes, EveryFileReadsWithMaterialsForEveryFace) {
  for (const char* file : {"plane.x", "figure.x", "ship.x", "bolt.x", "box.x", "cannon.x", "column.x", "sphere.x"}) {
    SCOPED_TRACE(file);
    const Scene s = Load(file);
    ASSERT_FALSE(s.meshes.empty());
    for (const Mesh& m : s.meshes) {
      EXPECT_GT(m.FaceCount(), 0u);
      ASSERT_FALSE(m.materials.empty());
      for (std::uint32_t a : m.attributes) EXPECT_LT(a, m.materials.size());
      EXPECT_TRUE(m.FindElement(DeclUsage::TexCoord));
      EXPECT_TRUE(m.FindElement(DeclUsage::Normal));
    }
  }
}

TEST(SampleMeshes, PlaneCoversClipSpaceWithTopLeftOrigin) {
  const Scene s = Load("plane.x");
  ASSERT_EQ(s.meshes.size(), 1u);
  const Mesh& m = s.meshes[0];
  EXPECT_EQ(m.materials.size(), 1u);
  EXPECT_EQ(m.FaceCount(), 2u);
  const VertexElement* uv = m.FindElement(DeclUsage::TexCoord);
  ASSERT_TRUE(uv);
  float lo = 0, hi = 0;
  for (std::uint32_t v = 0; v < m.vertexCount; ++v) {
    const math::Vector3 p = m.Position(v);
    const math::Vector4 t = m.ReadFloats(*uv, v);
    lo = std::min({lo, p.x, p.y});
    hi = std::max({hi, p.x, p.y});
    EXPECT_EQ(p.z, 0.0f);
    // u runs left to right, v top to bottom.
    EXPECT_EQ(t.x, (p.x + 1.0f) * 0.5f);
    EXPECT_EQ(t.y, (1.0f - p.y) * 0.5f);
  }
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 1.0f);
  // Both triangles are front faces for a viewer looking along +z (clockwise on
  // screen), and together they cover the square's area of 4.
  float area = 0;
  for (std::uint32_t f = 0; f < 2; ++f) {
    const math::Vector3 a = m.Position(m.Index(f * 3)), b = m.Position(m.Index(f * 3 + 1)),
                        c = m.Position(m.Index(f * 3 + 2));
    const float z = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    EXPECT_LT(z, 0.0f) << "face " << f;
    area += -z * 0.5f;
  }
  EXPECT_FLOAT_EQ(area, 4.0f);
}

TEST(SampleMeshes, FigureSkinAndAnimationAreConsistent) {
  const Scene s = Load("figure.x");
  ASSERT_EQ(s.meshes.size(), 1u);
  const Mesh& m = s.meshes[0];
  ASSERT_EQ(m.bones.size(), 7u);
  EXPECT_EQ(m.maxSkinWeightsPerVertex, 2);
  std::map<std::uint32_t, float> total;
  for (const SkinBone& b : m.bones) {
    SCOPED_TRACE(b.frameName);
    const int f = s.FindFrame(b.frameName);
    ASSERT_GE(f, 0);
    // At the bind pose offset × frame is the identity, so skinning leaves the mesh as it is.
    const math::Matrix rest = Multiply(b.offset, s.CombinedTransform(f));
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(rest.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
    for (std::size_t i = 0; i < b.vertices.size(); ++i) total[b.vertices[i]] += b.weights[i];
  }
  EXPECT_EQ(total.size(), m.vertexCount);  // every vertex follows some bone
  for (const auto& [v, w] : total) EXPECT_FLOAT_EQ(w, 1.0f) << "vertex " << v;

  EXPECT_EQ(s.ticksPerSecond, 30u);
  ASSERT_EQ(s.animationSets.size(), 2u);
  EXPECT_EQ(s.animationSets[0].name, "Walk");
  for (const AnimationSet& set : s.animationSets)
    for (const Animation& a : set.animations) {
      SCOPED_TRACE(set.name + "/" + a.frameName);
      const int f = s.FindFrame(a.frameName);
      ASSERT_GE(f, 0);
      // Every track is present (each becomes a curve), and the first key stands at
      // the frame's own place.
      ASSERT_EQ(a.scaleKeys.size(), 4u);
      ASSERT_EQ(a.rotationKeys.size(), 4u);
      ASSERT_EQ(a.translationKeys.size(), 4u);
      EXPECT_EQ(a.translationKeys[0].value.x, s.frames[f].transform.m[3][0]);
      EXPECT_EQ(a.translationKeys[0].value.y, s.frames[f].transform.m[3][1]);
      for (const QuaternionKey& k : a.rotationKeys) {
        const math::Quaternion& q = k.value;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
      }
    }
}

}  // namespace
