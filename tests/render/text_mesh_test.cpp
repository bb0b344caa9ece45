// Extruded text meshes: closed solids with outward normals in the layout the G-buffer reads.
#include "render/text_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

#include "platform/gfx/recording_device.h"
#include "render/renderer.h"
#include "support/recording_renderer.h"

namespace {

struct Vertex {
  math::Vector3 position, normal;
  math::Vector2 uv;
  math::Vector3 tangent, binormal;
};

struct Built {
  xfile::Mesh mesh;
  std::vector<Vertex> v;
  std::vector<uint32_t> tri;
};

Built Build(const std::string& text, bool bold = false) {
  Built b;
  std::string error;
  EXPECT_TRUE(BuildTextMesh(text, 64, nullptr, bold, false, &b.mesh, &error)) << error;
  b.v.resize(b.mesh.vertexCount);
  if (!b.v.empty()) std::memcpy(b.v.data(), b.mesh.vertexData.data(), b.v.size() * sizeof(Vertex));
  for (size_t i = 0; i < b.mesh.FaceCount() * 3; ++i) b.tri.push_back(b.mesh.Index(i));
  return b;
}

math::Vector3 FaceNormal(const Built& b, size_t f) {
  const math::Vector3& p0 = b.v[b.tri[f * 3]].position;
  const math::Vector3& p1 = b.v[b.tri[f * 3 + 1]].position;
  const math::Vector3& p2 = b.v[b.tri[f * 3 + 2]].position;
  return math::Vec3Cross(p1 - p0, p2 - p0);
}

float Width(const Built& b) {
  float lo = 1e9f, hi = -1e9f;
  for (const Vertex& v : b.v) {
    lo = std::min(lo, v.position.x);
    hi = std::max(hi, v.position.x);
  }
  return hi - lo;
}

// Twice the area of the front-face triangles covering the point (x, y).
bool FrontCovers(const Built& b, float x, float y) {
  for (size_t f = 0; f < b.tri.size() / 3; ++f) {
    const Vertex* t[3] = {&b.v[b.tri[f * 3]], &b.v[b.tri[f * 3 + 1]], &b.v[b.tri[f * 3 + 2]]};
    if (t[0]->normal.z > -0.99f || t[0]->position.z > -0.39f) continue;
    auto side = [&](int i) {
      const math::Vector3 &a = t[i]->position, &c = t[(i + 1) % 3]->position;
      return (c.x - a.x) * (y - a.y) - (c.y - a.y) * (x - a.x);
    };
    float s0 = side(0), s1 = side(1), s2 = side(2);
    if ((s0 <= 0 && s1 <= 0 && s2 <= 0) || (s0 >= 0 && s1 >= 0 && s2 >= 0)) return true;
  }
  return false;
}

TEST(TextMeshTest, KorIsAClosedSolidWithOutwardNormals) {
  Built b = Build("KOR");
  ASSERT_GT(b.mesh.FaceCount(), 0u);
  // The layout of every prepared mesh.
  ASSERT_EQ(b.mesh.declaration.size(), 5u);
  const xfile::DeclUsage usages[] = {xfile::DeclUsage::Position, xfile::DeclUsage::Normal, xfile::DeclUsage::TexCoord,
                                     xfile::DeclUsage::Tangent, xfile::DeclUsage::Binormal};
  const uint16_t offsets[] = {0, 12, 24, 32, 44};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(b.mesh.declaration[i].usage, usages[i]);
    EXPECT_EQ(b.mesh.declaration[i].offset, offsets[i]);
  }
  EXPECT_EQ(b.mesh.vertexStride, 56u);

  // Closed: every edge, between positions, belongs to exactly two triangles, once in each
  // direction (so the triangles agree on which side is outside).
  using P = std::tuple<float, float, float>;
  auto key = [&](uint32_t i) { return P{b.v[i].position.x, b.v[i].position.y, b.v[i].position.z}; };
  std::map<std::pair<P, P>, int> directed;
  for (size_t f = 0; f < b.tri.size() / 3; ++f)
    for (int k = 0; k < 3; ++k) ++directed[{key(b.tri[f * 3 + k]), key(b.tri[f * 3 + (k + 1) % 3])}];
  int open = 0, doubled = 0;
  for (const auto& [edge, count] : directed) {
    if (count != 1) ++doubled;
    auto back = directed.find({edge.second, edge.first});
    if (back == directed.end() || back->second != 1) ++open;
  }
  EXPECT_EQ(open, 0);
  EXPECT_EQ(doubled, 0);
  for (uint32_t a : b.mesh.adjacency) EXPECT_NE(a, xfile::kNoNeighbour) << "every triangle has three neighbours";

  // Front faces at z = -0.4 face -z, back faces at 0 face +z; every triangle is wound so
  // that its geometric normal agrees with its vertex normals (clockwise seen from outside).
  // (Slivers of no area, which the tessellator may leave along straight edges, have no
  // direction to check.)
  int front = 0, back = 0, disagree = 0;
  for (size_t f = 0; f < b.tri.size() / 3; ++f) {
    math::Vector3 n = FaceNormal(b, f);
    if (math::Vec3Length(n) < 1e-9f) continue;
    for (int k = 0; k < 3; ++k) disagree += math::Vec3Dot(n, b.v[b.tri[f * 3 + k]].normal) <= 0.0f;
    const Vertex& v0 = b.v[b.tri[f * 3]];
    if (n.x == 0 && n.y == 0) {
      if (n.z < 0) {
        ++front;
        EXPECT_FLOAT_EQ(v0.position.z, -kTextMeshDepth);
        EXPECT_FLOAT_EQ(v0.normal.z, -1.0f);
      } else {
        ++back;
        EXPECT_FLOAT_EQ(v0.position.z, 0.0f);
      }
    }
  }
  EXPECT_GT(front, 0);
  EXPECT_EQ(front, back);
  EXPECT_EQ(disagree, 0);
  for (const Vertex& v : b.v) {
    EXPECT_NEAR(math::Vec3Length(v.normal), 1.0f, 1e-4f);
    EXPECT_NEAR(math::Vec3Dot(v.normal, v.tangent), 0.0f, 1e-4f);
  }
}

TEST(TextMeshTest, WidthGrowsWithTheTextAndTheOHasAHole) {
  float k = Width(Build("K")), ko = Width(Build("KO")), kor = Width(Build("KOR"));
  EXPECT_GT(ko, k);
  EXPECT_GT(kor, ko);
  EXPECT_NEAR(kor, 2.0f, 0.2f) << "about one em per capital";

  Built o = Build("O");
  float lo = 1e9f, hi = -1e9f, bottom = 1e9f, top = -1e9f;
  for (const Vertex& v : o.v) {
    lo = std::min(lo, v.position.x);
    hi = std::max(hi, v.position.x);
    bottom = std::min(bottom, v.position.y);
    top = std::max(top, v.position.y);
  }
  float cx = (lo + hi) / 2, cy = (bottom + top) / 2;
  EXPECT_FALSE(FrontCovers(o, cx, cy)) << "the counter of the O stays open";
  EXPECT_TRUE(FrontCovers(o, lo + 0.03f, cy)) << "the ring is filled";
  EXPECT_TRUE(FrontCovers(o, cx, top - 0.03f));
}

TEST(TextMeshTest, CreateTextMeshUploadsOneDrawableSubsetAndRefusesEmptyText) {
  RecordingRenderer rec(640, 360, 16.0f / 9.0f);
  gfx::RecordingDevice& dev = rec.device;
  std::unique_ptr<MeshBuffer> mesh;
  ASSERT_EQ(CreateTextMesh(&mesh, "Player 1", 64, nullptr, false, false), gfx::kOk);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->SubsetCount(), 1u);
  dev.ClearCalls();
  mesh->DrawSubset(0);
  EXPECT_EQ(dev.CallsStartingWith("DrawIndexedPrimitive(").size(), 1u);

  std::unique_ptr<MeshBuffer> empty;
  EXPECT_NE(CreateTextMesh(&empty, "   ", 64, nullptr, false, false), gfx::kOk);
  EXPECT_NE(CreateTextMesh(&empty, "", 64, nullptr, false, false), gfx::kOk);
  EXPECT_EQ(empty, nullptr);
  renderer = nullptr;
  EXPECT_NE(CreateTextMesh(&empty, "KOR", 64, nullptr, false, false), gfx::kOk) << "no device, no mesh";
}

TEST(TextMeshTest, BoldIsHeavierAndTouchingGlyphsStayClosed) {
  // Bold widens the strokes; "ff" and a bold, slanted run make glyphs touch or overlap,
  // which the boundary pass merges into one closed solid.
  EXPECT_GT(Width(Build("I", true)), Width(Build("I")));
  std::string error;
  xfile::Mesh m;
  ASSERT_TRUE(BuildTextMesh("ffi AVA", 64, "DejaVu Sans", true, true, &m, &error)) << error;
  for (uint32_t a : m.adjacency) ASSERT_NE(a, xfile::kNoNeighbour);
}

}  // namespace
