// Tests of the .x reader: the same content in every encoding, the model it builds,
// and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/debug.h"
#include "platform/xfile/x_reader.h"
#include "platform/xfile/x_writer.h"
#include "x_grid_text.h"

#ifdef DP_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

using namespace xfile;

const std::string kCubePath = std::string(DP_TEST_DATA) + "/xfile/cube.x";

// Takes the characters without a terminating NUL, so the reader sees exactly the text's own
// length.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

ReadResult ReadText(const std::string& text) { return ReadXFile(Bytes(text), "test.x"); }

// ASSERT macros need a void function, so a failed read is only recorded here and the caller
// receives whatever scene came back; the tests check the counts before they index into it.
Scene LoadCube() {
  ReadResult r = ReadXFileFromPath(kCubePath);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.scene;
}

// Captures the debug lines written while it lives.
struct DebugCapture {
  std::vector<std::string> lines;
  DebugCapture() {
    // The sink holds `this`, so the object must stay where it was constructed. Each line is copied
    // into a string, as the view need not outlive the call.
    os::SetDebugSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  // Takes the sink out again; otherwise the next debug line would be appended to a destroyed
  // object.
  ~DebugCapture() { os::SetDebugSink({}); }
};

math::Vector3 Cross(const math::Vector3& a, const math::Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Row-vector rotation matrix of a quaternion (the convention of the content's matrices).
math::Matrix RotationOf(const math::Quaternion& q) {
  // Expects a unit quaternion. For (0, 0, 0.7071, 0.7071) the first row becomes (0, 1, 0): with
  // row vectors the x axis turns onto +y, a quarter turn about z.
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return math::Matrix(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                      2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                      2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1);
}

// For matrices that went through a decomposition and back, where exact equality would fail on
// rounding.
void ExpectMatrixNear(const math::Matrix& a, const math::Matrix& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f) << "element " << i << "," << j;
}

#ifdef DP_HAVE_ASSIMP
// What an independent reader sees: node names and the distinct vertex positions.
struct OracleView {
  std::set<std::string> nodes;
  // A set, because two readers may split or order the vertices differently; only the distinct
  // positions can be compared.
  std::set<std::tuple<float, float, float>> positions;
};

void CollectNodes(const aiNode* n, std::set<std::string>& out) {
  out.insert(n->mName.C_Str());
  for (unsigned i = 0; i < n->mNumChildren; ++i) CollectNodes(n->mChildren[i], out);
}

// Adds to `view`, so the caller passes an empty one. On failure the test is already marked as
// failed and false tells the caller to skip the comparison.
bool AssimpView(const std::vector<std::uint8_t>& bytes, OracleView& view) {
  Assimp::Importer importer;
  // Flags of 0 request no post-processing, and the hint "x" names the format, as there is no file
  // name to tell it from. The importer owns the scene, so everything needed is copied before it
  // goes out of scope.
  const aiScene* s = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "x");
  if (!s) {
    ADD_FAILURE() << "assimp: " << importer.GetErrorString();
    return false;
  }
  CollectNodes(s->mRootNode, view.nodes);
  for (unsigned m = 0; m < s->mNumMeshes; ++m)
    for (unsigned v = 0; v < s->mMeshes[m]->mNumVertices; ++v) {
      // The importer turns the left-handed file right-handed by mirroring z.
      const aiVector3D& p = s->mMeshes[m]->mVertices[v];
      view.positions.insert({p.x, p.y, -p.z});
    }
  return true;
}

// Positions stay in mesh space, without the frames' transforms, to match what AssimpView collects.
OracleView OurView(const Scene& scene) {
  OracleView view;
  for (const Frame& f : scene.frames) view.nodes.insert(f.name);
  for (const Mesh& m : scene.meshes)
    for (std::uint32_t v = 0; v < m.vertexCount; ++v) {
      const math::Vector3 p = m.Position(v);
      view.positions.insert({p.x, p.y, p.z});
    }
  return view;
}
#endif

// ---- one scene, every encoding ------------------------------------------------------------

TEST(XReader, SameSceneInEveryEncoding) {
  const Scene cube = LoadCube();
  ASSERT_EQ(cube.meshes.size(), 1u);
  // A grid large enough to span several compressed blocks, so the history carried
  // from block to block is exercised too.
  const ReadResult grid = ReadText(xfile_test::GridXText(60, false));
  ASSERT_TRUE(grid.ok()) << grid.error;
  // Each form is written, read back and compared with the scene it came from. `doubles` selects
  // 64-bit floats, seen in the last four characters of the tag.
  const struct {
    XFormat format;
    bool doubles;
    const char* tag;
  } forms[] = {
      {XFormat::Text, false, "txt 0032"},          {XFormat::Binary, false, "bin 0032"},
      {XFormat::Binary, true, "bin 0064"},         {XFormat::TextCompressed, false, "tzip0032"},
      {XFormat::BinaryCompressed, false, "bzip0032"}, {XFormat::BinaryCompressed, true, "bzip0064"},
  };
  for (const Scene* scene : {&cube, &grid.scene}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(form.tag);
      const std::vector<std::uint8_t> bytes = WriteXFile(*scene, {form.format, form.doubles});
      // The header is 16 bytes: eight of magic and version, then the eight characters compared
      // here. This proves that the writer really used the form asked for.
      ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), form.tag);
      const ReadResult again = ReadXFile(bytes, form.tag);
      ASSERT_TRUE(again.ok()) << again.error;
      // Compares content and not bytes, so any value the text or the compressed form lost would
      // show up here.
      EXPECT_TRUE(again.scene == *scene);
#ifdef DP_HAVE_ASSIMP
      OracleView theirs;
      if (AssimpView(bytes, theirs)) {
        const OracleView ours = OurView(*scene);
        EXPECT_EQ(theirs.positions, ours.positions);
        // Checked in one direction only, since the other reader may add nodes of its own. Unnamed
        // frames have nothing to look up.
        for (const std::string& name : ours.nodes)
          if (!name.empty()) {
            EXPECT_TRUE(theirs.nodes.count(name)) << name;
          }
      }
#endif
    }
  }
#ifdef DP_HAVE_ASSIMP
  // The hand-written file itself, through the other reader.
  std::ifstream in(kCubePath, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  OracleView theirs;
  if (AssimpView(original, theirs)) {
    EXPECT_EQ(theirs.positions, OurView(cube).positions);
  }
#endif
}

// ---- the model ------------------------------------------------------------------------------

TEST(XReader, FramesAndMatrices) {
  const Scene s = LoadCube();
  ASSERT_EQ(s.frames.size(), 3u);
  // Only Root has no parent; the other two are reached through its children.
  ASSERT_EQ(s.rootFrames, std::vector<int>{0});
  const int root = s.FindFrame("Root"), body = s.FindFrame("Body"), arm = s.FindFrame("Arm");
  ASSERT_GE(root, 0);
  ASSERT_GE(body, 0);
  ASSERT_GE(arm, 0);
  EXPECT_EQ(s.FindFrame("root"), -1);  // exact names here; case-blind lookups are the caller's
  EXPECT_EQ(s.frames[root].children, (std::vector<int>{body, arm}));
  EXPECT_EQ(s.frames[body].parent, root);
  EXPECT_EQ(s.frames[root].transform, math::MatrixTranslation(0, 2, 0));
  // Scale 2 on the diagonal and the translation (1, 0, -3) in the last row, where row vectors have
  // it.
  EXPECT_EQ(s.frames[body].transform,
            math::Matrix(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, -3, 1));
  EXPECT_EQ(s.frames[arm].transform, math::MatrixTranslation(0, 1.5f, 0));
  EXPECT_EQ(s.frames[body].meshes, std::vector<int>{0});
  EXPECT_TRUE(s.frames[arm].meshes.empty());
  // Body's transform, then its parent's: translation (1, 2, -3).
  const math::Matrix combined = s.CombinedTransform(body);
  EXPECT_FLOAT_EQ(combined.m[3][0], 1.0f);
  // The order shows in y: body first gives 0 + 2 = 2, while root first would scale the 2 to 4.
  EXPECT_FLOAT_EQ(combined.m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(combined.m[3][2], -3.0f);
  EXPECT_FLOAT_EQ(combined.m[0][0], 2.0f);
}

TEST(XReader, MeshVerticesTrianglesAndAdjacency) {
  const Scene s = LoadCube();
  const Mesh& m = s.meshes[0];
  EXPECT_EQ(m.name, "Cube");
  // Each element starts where the one before ends: 12 bytes of position, 12 of normal and 8 of
  // texture coordinates make the stride of 32.
  const std::vector<VertexElement> decl = {
      {0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
      {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
      {0, 24, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
  };
  EXPECT_EQ(m.declaration, decl);
  EXPECT_EQ(m.vertexStride, 32u);
  // Every corner of the cube meets three face normals: 8 file vertices become 24.
  ASSERT_EQ(m.vertexCount, 24u);
  ASSERT_EQ(m.pointReps.size(), 24u);
  // The first eight vertices keep their file index and the copies made for further normals come
  // after them. pointReps leads from any vertex to its file vertex.
  for (std::uint32_t v = 0; v < 8; ++v) EXPECT_EQ(m.pointReps[v], v);
  ASSERT_EQ(m.FaceCount(), 12u);  // six quads as triangle pairs
  EXPECT_EQ(m.indexFormat, IndexFormat::Index16);
  // 12 triangles with three 2-byte indices each, 72 bytes.
  EXPECT_EQ(m.indexData.size(), 12u * 3 * 2);
  // One entry per triangle, so each quad's material appears twice: the quads have 0, 0, 1, 1, 0,
  // 1.
  EXPECT_EQ(m.attributes, (std::vector<std::uint32_t>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1}));

  // Indexed by file vertex and looked up through pointReps: copies differ in their normal but
  // share the texture coordinate.
  const float fileUv[8][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  const VertexElement* normal = m.FindElement(DeclUsage::Normal);
  const VertexElement* uv = m.FindElement(DeclUsage::TexCoord);
  ASSERT_TRUE(normal && uv);
  for (std::uint32_t v = 0; v < m.vertexCount; ++v) {
    const math::Vector4 t = m.ReadFloats(*uv, v);
    EXPECT_EQ(t.x, fileUv[m.pointReps[v]][0]);
    EXPECT_EQ(t.y, fileUv[m.pointReps[v]][1]);
  }
  for (std::uint32_t f = 0; f < m.FaceCount(); ++f) {
    const std::uint32_t a = m.Index(f * 3), b = m.Index(f * 3 + 1), c = m.Index(f * 3 + 2);
    // The three corners carry the face's own normal, on the side from which the
    // corners run clockwise (front faces of a left-handed scene).
    const math::Vector4 n = m.ReadFloats(*normal, a);
    EXPECT_EQ(m.ReadFloats(*normal, b), n);
    EXPECT_EQ(m.ReadFloats(*normal, c), n);
    const math::Vector3 w = Cross(m.Position(b) - m.Position(a), m.Position(c) - m.Position(a));
    EXPECT_GT(w.x * n.x + w.y * n.y + w.z * n.z, 0.0f) << "face " << f;
  }
  // A closed box: every edge has a neighbour, the relation is mutual, and
  // neighbours share the edge's two file vertices.
  ASSERT_EQ(m.adjacency.size(), 36u);
  for (std::uint32_t f = 0; f < 12; ++f)
    for (int e = 0; e < 3; ++e) {
      const std::uint32_t g = m.adjacency[f * 3 + e];
      // Must stop the test when an edge is open, because g serves as an index right below.
      ASSERT_LT(g, 12u) << "face " << f << " edge " << e;
      bool back = false;
      for (int k = 0; k < 3; ++k) back = back || m.adjacency[g * 3 + k] == f;
      EXPECT_TRUE(back);
      // Compared as file vertices: two sides of the cube meet with separate copies of the same
      // corner, so their raw indices would not match.
      std::set<std::uint32_t> fg, edge = {m.pointReps[m.Index(f * 3 + e)], m.pointReps[m.Index(f * 3 + (e + 1) % 3)]};
      for (int k = 0; k < 3; ++k) fg.insert(m.pointReps[m.Index(g * 3 + k)]);
      for (std::uint32_t p : edge) EXPECT_TRUE(fg.count(p));
    }
}

TEST(XReader, MaterialsAndTextureNames) {
  const Scene s = LoadCube();
  const Mesh& m = s.meshes[0];
  ASSERT_EQ(m.materials.size(), 2u);
  // Starting from a default Material and comparing whole objects also covers the fields not set
  // here. Specular and emissive have three values in the file; their fourth is expected to be 1.
  Material first;
  first.diffuse = {0.8f, 0.7f, 0.6f, 1.0f};
  first.power = 20.0f;
  first.specular = {1, 1, 1, 1};
  first.emissive = {0, 0, 0, 1};
  first.textureFilename = "textures/cube.png";
  EXPECT_EQ(m.materials[0], first);
  // The second comes through a reference to a material defined at the top.
  Material red;
  // No texture name is set, so the comparison also requires that the first material's texture does
  // not carry over.
  red.diffuse = {1, 0, 0, 1};
  red.power = 12.5f;
  red.specular = {0.25f, 0.25f, 0.25f, 1};
  red.emissive = {0, 0.1f, 0, 1};
  EXPECT_EQ(m.materials[1], red);
}

TEST(XReader, SkinWeightsFollowSplitVertices) {
  const Scene s = LoadCube();
  const Mesh& m = s.meshes[0];
  EXPECT_EQ(m.maxSkinWeightsPerVertex, 2);
  EXPECT_EQ(m.maxSkinWeightsPerFace, 4);
  ASSERT_EQ(m.bones.size(), 2u);
  // The weights as the file has them, by file vertex. Vertices 2 and 3 are shared by both bones,
  // 0.75 + 0.25 = 1.
  const struct {
    const char* frame;
    std::vector<std::pair<std::uint32_t, float>> fileWeights;
    float offsetY;
  } want[] = {
      {"Body", {{0, 1.0f}, {1, 1.0f}, {2, 0.75f}, {3, 0.75f}}, 0.0f},
      {"Arm", {{2, 0.25f}, {3, 0.25f}, {4, 1.0f}, {5, 1.0f}, {6, 1.0f}, {7, 1.0f}}, -1.5f},
  };
  for (std::size_t b = 0; b < 2; ++b) {
    const SkinBone& bone = m.bones[b];
    SCOPED_TRACE(want[b].frame);
    EXPECT_EQ(bone.frameName, want[b].frame);
    // The arm's frame sits 1.5 up, and its offset takes that back with -1.5.
    EXPECT_EQ(bone.offset, math::MatrixTranslation(0, want[b].offsetY, 0));
    ASSERT_EQ(bone.vertices.size(), bone.weights.size());
    // Each weighted file vertex reaches all three of its copies.
    EXPECT_EQ(bone.vertices.size(), want[b].fileWeights.size() * 3);
    // 4 * 3 = 12 entries are expected for Body and 6 * 3 = 18 for Arm. Counting the copies of each
    // file vertex also catches one copy listed twice in place of another.
    for (const auto& [fileVertex, weight] : want[b].fileWeights) {
      int copies = 0;
      for (std::size_t i = 0; i < bone.vertices.size(); ++i)
        if (m.pointReps[bone.vertices[i]] == fileVertex) {
          ++copies;
          EXPECT_EQ(bone.weights[i], weight);
        }
      EXPECT_EQ(copies, 3) << "file vertex " << fileVertex;
    }
  }
}

TEST(XReader, AnimationKeys) {
  const Scene s = LoadCube();
  EXPECT_EQ(s.ticksPerSecond, 30u);
  ASSERT_EQ(s.animationSets.size(), 1u);
  const AnimationSet& set = s.animationSets[0];
  EXPECT_EQ(set.name, "Walk");
  ASSERT_EQ(set.animations.size(), 2u);

  const Animation& arm = set.animations[0];
  EXPECT_EQ(arm.frameName, "Arm");
  // An animation without a name in the file keeps an empty one; the frame it moves is a separate
  // field.
  EXPECT_EQ(arm.name, "");
  // The file's (w, x, y, z) comes out as (x, y, z, w), otherwise unchanged.
  EXPECT_EQ(arm.rotationKeys, (std::vector<QuaternionKey>{{0, {0, 0, 0, 1}}, {30, {0, 0, 0.7071068f, 0.7071068f}}}));
  EXPECT_EQ(arm.scaleKeys, (std::vector<VectorKey>{{0, {1, 1, 1}}, {30, {2, 1, 0.5f}}}));
  EXPECT_EQ(arm.translationKeys,
            (std::vector<VectorKey>{{0, {0, 1.5f, 0}}, {15, {0.5f, 1.5f, 0}}, {30, {0, 1.5f, 0}}}));

  // A matrix key becomes scale, rotation and translation keys at its time, with the
  // rotation in the file's convention: its conjugate rebuilds the matrix.
  const Animation& body = set.animations[1];
  EXPECT_EQ(body.name, "BodyAnim");
  EXPECT_EQ(body.frameName, "Body");
  ASSERT_EQ(body.scaleKeys.size(), 1u);
  ASSERT_EQ(body.rotationKeys.size(), 1u);
  ASSERT_EQ(body.translationKeys.size(), 1u);
  // The three tracks made from one matrix key have one key each, and the time must survive the
  // split.
  EXPECT_EQ(body.rotationKeys[0].time, 10u);
  const math::Vector3 sc = body.scaleKeys[0].value, tr = body.translationKeys[0].value;
  const math::Quaternion q = body.rotationKeys[0].value;
  // The factors are applied in the order scale, rotation, translation. Comparing the product
  // avoids depending on the quaternion's sign, since q and -q describe the same rotation.
  const math::Matrix rebuilt = Multiply(Multiply(math::MatrixScaling(sc.x, sc.y, sc.z),
                                                 RotationOf({-q.x, -q.y, -q.z, q.w})),
                                        math::MatrixTranslation(tr.x, tr.y, tr.z));
  ExpectMatrixNear(rebuilt, math::Matrix(0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 0, -3, 1));
}

// ---- smaller shapes of the format -------------------------------------------------------------

TEST(XReader, PolygonsColoursLooseMeshesAndDefaults) {
  // A pentagon and a triangle, no normals, vertex colours, a short material list,
  // the mesh outside any frame, no tick rate.
  const ReadResult r = ReadText(R"(xof 0303txt 0032
Mesh Loose {
 6;
 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;1;0;, 5;5;5;;
 2;
 5;0,1,2,3,4;,
 3;0,4,5;;
 MeshVertexColors {
  2;
  0;1.0;0.0;0.0;1.0;;,
  5;0.0;0.0;1.0;0.5;;;
 }
 MeshMaterialList {
  2; 1; 1;
  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
  Material { 0;0;0;1;; 0; 0;0;0;; 0;0;0;; }
 }
}
AnimationSet Idle { Animation { { Loose } AnimationKey { 2; 1; 0;3;1,2,3;;; } } }
)");
  ASSERT_TRUE(r.ok()) << r.error;
  const Scene& s = r.scene;
  // A mesh outside any frame is given an unnamed frame of its own, so that it can still be reached
  // through the frames.
  ASSERT_EQ(s.frames.size(), 1u);
  EXPECT_EQ(s.frames[0].name, "");
  EXPECT_EQ(s.frames[0].meshes, std::vector<int>{0});
  EXPECT_EQ(s.ticksPerSecond, kDefaultTicksPerSecond);
  ASSERT_EQ(s.animationSets.size(), 1u);
  // The reference is kept by name, although "Loose" is here the mesh and no frame is called that.
  EXPECT_EQ(s.animationSets[0].animations[0].frameName, "Loose");

  const Mesh& m = s.meshes[0];
  EXPECT_EQ(m.vertexCount, 6u);  // nothing split without normals
  ASSERT_EQ(m.declaration.size(), 2u);
  EXPECT_EQ(m.declaration[1], (VertexElement{0, 12, DeclType::Color, 0, DeclUsage::Color, 0}));
  // 12 bytes of position and 4 of packed colour; without normals or texture coordinates nothing
  // else is stored.
  EXPECT_EQ(m.vertexStride, 16u);
  std::vector<std::uint32_t> idx;
  for (std::size_t i = 0; i < m.FaceCount() * 3u; ++i) idx.push_back(m.Index(i));
  // Each polygon becomes a fan around its first corner: the pentagon gives 0,1,2, 0,2,3 and 0,3,4,
  // the triangle 0,4,5 stays as it is.
  EXPECT_EQ(idx, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}));
  // The one listed material index covers the faces after it too.
  EXPECT_EQ(m.attributes, (std::vector<std::uint32_t>{1, 1, 1, 1}));
  // The colour lies at byte 12 of the vertex, after the position, and is copied out of the raw
  // bytes with memcpy.
  auto color = [&](std::uint32_t v) {
    std::uint32_t c;
    std::memcpy(&c, m.vertexData.data() + v * m.vertexStride + 12, 4);
    return c;
  };
  // Packed as alpha, red, green, blue from the high byte down. An alpha of 0.5 is 127.5 of 255 and
  // comes out as 0x80.
  EXPECT_EQ(color(0), 0xFFFF0000u);
  EXPECT_EQ(color(5), 0x800000FFu);
  EXPECT_EQ(color(3), 0xFFFFFFFFu);  // not listed
  // Fan triangles share edges inside the pentagon; its rim and the lone
  // triangle's outer edges are open.
  EXPECT_EQ(m.adjacency[0 * 3 + 2], 1u);
  EXPECT_EQ(m.adjacency[1 * 3 + 0], 0u);
  // The edge from 0 to 1 lies on the pentagon's rim; the one below, from 4 to 5, belongs to the
  // lone triangle only.
  EXPECT_EQ(m.adjacency[0 * 3 + 0], kNoNeighbour);
  EXPECT_EQ(m.adjacency[3 * 3 + 1], kNoNeighbour);
}

TEST(XReader, RepeatedNormalsReplaceTheEarlierOnes) {
  // The second list is shorter than the first: every corner must use the second list's
  // indices, never the first's against the second's normals.
  const ReadResult r = ReadText(R"(xof 0303txt 0032
Mesh Twice {
 3; 0;0;0;, 0;1;0;, 1;0;0;;
 1; 3;0,1,2;;
 MeshNormals { 3; 1;0;0;, 0;1;0;, 0;0;1;; 1; 3;0,1,2;; }
 MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; }
}
)");
  ASSERT_TRUE(r.ok()) << r.error;
  const Mesh& m = r.scene.meshes[0];
  // All three corners share the one remaining normal, so no vertex is split. The first list's
  // indices 1 and 2 would lie outside the second list.
  ASSERT_EQ(m.vertexCount, 3u);
  const VertexElement* n = m.FindElement(DeclUsage::Normal);
  ASSERT_NE(n, nullptr);
  for (std::uint32_t v = 0; v < 3; ++v) {
    const math::Vector4 normal = m.ReadFloats(*n, v);
    EXPECT_EQ(normal.x, 0.0f) << v;
    EXPECT_EQ(normal.y, 0.0f) << v;
    EXPECT_EQ(normal.z, -1.0f) << v;
  }
}

TEST(XReader, ManyVerticesUse32BitIndices) {
  const ReadResult r = ReadText(xfile_test::GridXText(300, true));  // 301² vertices
  ASSERT_TRUE(r.ok()) << r.error;
  const Mesh& m = r.scene.meshes[0];
  // 301 * 301 = 90601 vertices are more than 16-bit indices can tell apart.
  EXPECT_EQ(m.vertexCount, 301u * 301u);
  EXPECT_EQ(m.indexFormat, IndexFormat::Index32);
  EXPECT_EQ(m.FaceCount(), 2u * 300 * 300);
  const std::uint32_t last = m.FaceCount() * 3 - 1;
  // The last quad's second triangle is written a, c, b, so the final index is b = 299 * 301 + 299
  // + 1 = 90299, which would not survive a cut to 16 bits.
  EXPECT_EQ(m.Index(last), 299u * 301 + 299 + 1);  // b of the last quad
}

// ---- damaged files ------------------------------------------------------------------------------

const char kSmall[] = R"(xof 0303txt 0032
AnimTicksPerSecond { 24; }
Frame F {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
 Mesh M {
  VERTICES
  FACES
  MeshNormals { 1; 0;0;1;; NORMALFACES }
  MeshTextureCoords { TEXCOUNT 0;0;, 1;0;, 0;1;; }
  MeshMaterialList { 1; 1; MATINDEX Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }
  SkinWeights { "F"; 1; SKINVERTEX 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }
 }
}
AnimationSet A { Animation { { F } AnimationKey { KEYS } } }
)";

// Fills the words in capitals in kSmall with well-formed text, or with the caller's text for the
// keys named in `changes`. With no changes the result is a valid file, so each case differs from
// it only in what it names.
std::string Small(std::vector<std::pair<std::string, std::string>> changes) {
  std::vector<std::pair<std::string, std::string>> all = {
      {"VERTICES", "3; 0;0;0;, 1;0;0;, 0;1;0;;"}, {"FACES", "1; 3;0,1,2;;"},
      {"NORMALFACES", "1; 3;0,0,0;;"},            {"TEXCOUNT", "3;"},
      {"MATINDEX", "0;"},                         {"SKINVERTEX", "2;"},
      {"KEYS", "2; 1; 0;3;1,2,3;;;"},
  };
  // A key that matches none of the defaults is ignored without notice, so a misspelt one leaves
  // the file intact.
  for (auto& [key, value] : all)
    for (auto& [k, v] : changes)
      if (k == key) value = v;
  std::string s = kSmall;
  // Replaces the first match only. FACES is also the end of NORMALFACES, but stands earlier in the
  // template, so the search meets the right place.
  for (auto& [key, value] : all) s.replace(s.find(key), key.size(), value);
  return s;
}

TEST(XReader, DamagedFilesGiveAnErrorAndADebugLine) {
  // Every damaged case below builds on this file or on the cube; if the intact text failed, the
  // cases could fail for the wrong reason.
  ASSERT_TRUE(ReadText(Small({})).ok()) << ReadText(Small({})).error;
  std::string deep = "xof 0303txt 0032\n";
  // The frames are never closed, so the depth limit has to strike before the end of the file does,
  // or the message would be a different one.
  for (int i = 0; i < 300; ++i) deep += "Frame {";
  const std::vector<std::uint8_t> binary = WriteXFile(LoadCube(), {XFormat::Binary, false});
  const std::vector<std::uint8_t> zipped = WriteXFile(LoadCube(), {XFormat::BinaryCompressed, false});
  // Takes the bytes by value, as does `patch`, so `binary` and `zipped` stay intact for the other
  // cases.
  auto cut = [](std::vector<std::uint8_t> b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  auto patch = [](std::vector<std::uint8_t> b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
  };
  // A binary integer list claiming far more entries than the file holds.
  std::vector<std::uint8_t> hugeList = Bytes("xof 0303bin 0032");
  for (int x : {1, 0, 4, 0, 0, 0, int('M'), int('e'), int('s'), int('h'), 10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0, 0, 0})
    hugeList.push_back(std::uint8_t(x));

  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // A fragment to be found in the message, not the whole text, so positions and other details
    // around it may vary.
    const char* error;
  } cases[] = {
      {"vertex count beyond the data", Bytes(Small({{"VERTICES", "3000000000; 0;0;0;, 1;0;0;, 0;1;0;;"}})),
       "vertex count 3000000000 beyond the data"},
      {"face count beyond the data", Bytes(Small({{"FACES", "99; 3;0,1,2;;"}})), "face count 99 beyond"},
      {"face index out of range", Bytes(Small({{"FACES", "1; 3;0,1,3;;"}})), "index 3 out of range"},
      {"face with two corners", Bytes(Small({{"FACES", "1; 2;0,1;;"}, {"NORMALFACES", "1; 2;0,0;;"}})),
       "has 2 indices"},
      {"normal faces unlike the mesh", Bytes(Small({{"NORMALFACES", "1; 4;0,0,0,0;;"}})), "where the mesh face has 3"},
      {"normal index out of range", Bytes(Small({{"NORMALFACES", "1; 3;0,1,0;;"}})), "index 1 out of range"},
      {"texture coordinate count", Bytes(Small({{"TEXCOUNT", "2;"}})), "coordinates for 3 vertices"},
      {"material index out of range", Bytes(Small({{"MATINDEX", "4;"}})), "material 4 of face 0 out of range"},
      {"skin vertex out of range", Bytes(Small({{"SKINVERTEX", "7;"}})), "vertex 7 out of range"},
      {"key count beyond the data", Bytes(Small({{"KEYS", "2; 500; 0;3;1,2,3;;;"}})), "key count 500 beyond"},
      {"key of the wrong size", Bytes(Small({{"KEYS", "0; 1; 0;3;1,2,3,4;;;"}})), "has 3 values where 4 belong"},
      {"unknown key type", Bytes(Small({{"KEYS", "7; 1; 0;3;1,2,3;;;"}})), "unknown key type 7"},
      {"negative count", Bytes(Small({{"FACES", "-1; 3;0,1,2;;"}})), "missing face count"},
      {"unclosed object", Bytes(Small({}).substr(0, Small({}).find("MeshTextureCoords"))), "end of file inside Mesh"},
      {"unterminated string", Bytes("xof 0303txt 0032\nMesh { \"abc"), "unterminated string"},
      {"objects nested without end", Bytes(deep), "nested too deeply"},
      {"frame that contains itself", Bytes("xof 0303txt 0032\nFrame A { { A } }"), "nested too deeply"},
      {"not a .x file", Bytes("hello"), "not a .x file"},
      {"unknown encoding", Bytes("xof 0303abc 0032"), "unknown .x format"},
      {"unknown float size", Bytes("xof 0303txt 0016"), "unknown float size"},
      {"truncated binary", cut(binary, binary.size() / 2), ""},
      {"binary list longer than the file", hugeList, "list longer than the file"},
      {"truncated compressed block", cut(zipped, zipped.size() - 40), "truncated compressed block"},
      {"compressed block without signature", patch(zipped, 24, 'X'), "CK signature"},
      {"damaged compressed data", patch(patch(zipped, 26, 0xFF), 27, 0xFF), "compressed"},
      {"compressed data shorter than stated", patch(zipped, 17, std::uint8_t(zipped[17] + 1)), "ends after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created anew for each case, so that the lines counted below come from this one read.
    DebugCapture capture;
    const ReadResult r = ReadXFile(c.bytes, "broken.x");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // A failed read hands back an empty scene, not the part that was built before the error.
    EXPECT_TRUE(r.scene == Scene());
    // Exactly one line per failed read: it names the file, repeats the error returned to the
    // caller and ends the line itself.
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].find("broken.x"), std::string::npos);
    EXPECT_NE(capture.lines[0].find(r.error), std::string::npos);
    EXPECT_EQ(capture.lines[0].back(), '\n');
  }
}

// The capture spans the whole test and keeps the debug lines of the many failing reads out of the
// output.
TEST(XReader, EveryPrefixOfAFileIsReadSafely) {
  // Cut anywhere, a file is either still well-formed or reported as damaged.
  DebugCapture quiet;
  const Scene cube = LoadCube();
  for (XFormat format : {XFormat::Text, XFormat::Binary, XFormat::BinaryCompressed}) {
    const std::vector<std::uint8_t> full = WriteXFile(cube, {format, false});
    std::size_t failures = 0;
    // Runs from the empty input to one byte short of the whole file. Text is cut at every seventh
    // length, the binary forms at each one.
    for (std::size_t n = 0; n < full.size(); n += (format == XFormat::Text ? 7 : 1)) {
      const ReadResult r = ReadXFile(std::span(full.data(), n), "prefix.x");
      // Adds 1 for a failed read and 0 otherwise; some text prefixes are complete files in
      // themselves, so success is allowed.
      failures += !r.ok();
      if (!r.ok()) {
        EXPECT_FALSE(r.error.empty());
      }
    }
    // Guards against a reader that accepts everything, which would pass the loop without a single
    // check.
    EXPECT_GT(failures, 0u);
  }
  // A path that cannot be read as a file is reported through the same result, not by an exception.
  EXPECT_FALSE(ReadXFileFromPath(std::string(DP_TEST_DATA) + "/xfile/no-such-file.x").ok());
  EXPECT_FALSE(ReadXFileFromPath(std::string(DP_TEST_DATA) + "/xfile").ok());  // a directory
}

}  // namespace
