// Meshes on the recording device: loading once per key, the prepared declaration, normals
// and tangent frames, skinning, animation, frame lookup and the frame source of curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "layout/curve_layer.h"
#include "data/loaded_files.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/xfile/x_reader.h"
#include "render/mesh.h"
#include "render/mesh_prepare.h"
#include "render/renderer.h"
#include "support/recording_renderer.h"

namespace {

using xfile::DeclType;
using xfile::DeclUsage;
using xfile::VertexElement;

const std::string kData = std::string(DP_TEST_DATA) + "/render/";
const std::string kSample = std::string(DP_SOURCE_DIR) + "/sample/x/";

// Members are built before SetUp runs, so the recording renderer already exists when the log path
// and message settings are made. device_ and r_ are references into rec_ and must stay declared
// after it.
class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Turns a fatal error into an os::FatalError exception, which the missing-file test catches to
    // read its caption, text and code.
    os::ThrowOnFatal();
    os::SetBoxesEnabled(false);
    ResetLoadedFiles();
    SetLoadLogPath(::testing::TempDir() + "mesh_loadlog.txt");
  }
  // A debug sink may capture a test's locals by reference, as the one collecting lines does.
  // Emptying it here, even after a failed ASSERT, keeps later messages from writing into a dead
  // vector.
  void TearDown() override { os::SetDebugSink({}); }
  RecordingRenderer rec_{64, 64, 1.0f};
  gfx::RecordingDevice& device_ = rec_.device;
  Renderer& r_ = rec_.r;
};

void ExpectNear(const math::Vector3& a, const math::Vector3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const math::Matrix& a, const math::Matrix& b, float tol = 1e-4f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "element " << i << "," << j;
}

// Reads three floats at vertex * stride + element offset, by memcpy because the buffer is raw
// bytes. A missing element fails the test without stopping it, and the copy is skipped, so the
// returned value then means nothing.
math::Vector3 Element3(const xfile::Mesh& m, DeclUsage usage, uint32_t v) {
  const VertexElement* e = m.FindElement(usage);
  EXPECT_NE(e, nullptr);
  math::Vector3 r;
  if (e) std::memcpy(&r, &m.vertexData[static_cast<size_t>(v) * m.vertexStride + e->offset], sizeof r);
  return r;
}

// Sets just the three fields the tables vary; anything else in the element keeps its default,
// which matters because whole declarations are compared.
VertexElement El(uint16_t offset, DeclType type, DeclUsage usage) {
  VertexElement e;
  e.offset = offset;
  e.type = type;
  e.usage = usage;
  return e;
}

Frame* Find(MeshEntry* e, const char* name) { return FrameFind(e->frameRoot.get(), name); }

}  // namespace

// Missing inputs are appended in the order texcoord, normal, tangent, binormal, each starting
// where the previous one ends. Position alone ends at byte 12, so the texcoord goes to 12, the
// normal to 12 + 8 = 20, the tangent to 32 and the binormal to 44. An existing texcoord counts
// whatever its type: a Float4 one at 12 stays, and the normal follows at 12 + 16 = 28.
TEST(MeshDeclaration, ExtensionAddsMissingInputsInOrderBehindEveryElement) {
  const auto P = El(0, DeclType::Float3, DeclUsage::Position);
  struct Case {
    const char* what;
    std::vector<VertexElement> in;
    std::vector<VertexElement> added;
  } cases[] = {
      {"position only", {P},
       {El(12, DeclType::Float2, DeclUsage::TexCoord), El(20, DeclType::Float3, DeclUsage::Normal),
        El(32, DeclType::Float3, DeclUsage::Tangent), El(44, DeclType::Float3, DeclUsage::Binormal)}},
      {"normal and texcoord",
       {P, El(12, DeclType::Float3, DeclUsage::Normal), El(24, DeclType::Float2, DeclUsage::TexCoord)},
       {El(32, DeclType::Float3, DeclUsage::Tangent), El(44, DeclType::Float3, DeclUsage::Binormal)}},
      {"all four present",
       {P, El(12, DeclType::Float3, DeclUsage::Normal), El(24, DeclType::Float2, DeclUsage::TexCoord),
        El(32, DeclType::Float3, DeclUsage::Tangent), El(44, DeclType::Float3, DeclUsage::Binormal)},
       {}},
      // A trailing colour takes 4 bytes: the texture coordinates go behind it, not over it.
      {"trailing colour", {P, El(12, DeclType::Color, DeclUsage::Color)},
       {El(16, DeclType::Float2, DeclUsage::TexCoord), El(24, DeclType::Float3, DeclUsage::Normal),
        El(36, DeclType::Float3, DeclUsage::Tangent), El(48, DeclType::Float3, DeclUsage::Binormal)}},
      {"texcoord only, float4", {P, El(12, DeclType::Float4, DeclUsage::TexCoord)},
       {El(28, DeclType::Float3, DeclUsage::Normal), El(40, DeclType::Float3, DeclUsage::Tangent),
        El(52, DeclType::Float3, DeclUsage::Binormal)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The input has to come back as an unchanged prefix, because existing vertex data is laid out
    // by those offsets. With nothing missing, the result equals the input.
    std::vector<VertexElement> expected = c.in;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(ExtendDeclaration(c.in), expected);
  }
}

// A game's prop that a mesh effect also draws (or the other way round) is one entry under
// one key, and each loader adds what the other left out: the plain mesh with its materials
// for fixed-function drawing, the frames for the G-buffer.
TEST_F(MeshTest, BothLoadersOfOneFileShareAnEntryThatServesBothDrawings) {
  const std::string cube = std::string(DP_TEST_DATA) + "/effects/x/cube.x";
  for (bool hierarchyFirst : {true, false}) {
    SCOPED_TRACE(hierarchyFirst ? "LoadMesh first" : "LoadSimpleMesh first");
    // Without emptying the table, the second round would find the first round's finished entry and
    // the other load order would go untested.
    UnloadMeshes();
    const int first = hierarchyFirst ? LoadMesh(cube) : LoadSimpleMesh(cube);
    const int second = hierarchyFirst ? LoadSimpleMesh(cube) : LoadMesh(cube);
    EXPECT_EQ(first, second);
    EXPECT_EQ(MeshCount(), 1);
    MeshEntry* e = GetMesh(first);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->frameRoot, nullptr);
    ASSERT_NE(e->mesh, nullptr);
    ASSERT_EQ(e->materials.size(), 1u);
    EXPECT_FLOAT_EQ(e->materials[0].diffuse[0], 0.8f);
    // Drops what loading recorded, so the count below holds just the draw: one material, one
    // indexed draw.
    device_.ClearCalls();
    DrawMesh(e);
    EXPECT_EQ(device_.CallsStartingWith("DrawIndexedPrimitive(").size(), 1u) << "the fixed-function draw";
    // Asking again loads nothing more.
    EXPECT_EQ(LoadMesh(cube), first);
    EXPECT_EQ(LoadSimpleMesh(cube), first);
    EXPECT_EQ(MeshCount(), 1);
  }
}

TEST_F(MeshTest, ColouredMeshKeepsItsColoursThroughThePreparedClone) {
  const int i = LoadMesh(kData + "colours.x");
  MeshContainer* c = GetMesh(i)->frameRoot->meshContainer.get();
  ASSERT_NE(c, nullptr);
  const xfile::Mesh& m = c->mesh->data;
  // The position takes 12 bytes and the colour 4, so the added texcoord starts at 16. The stride
  // is 12 + 4 + 8 + 3 * 12 = 60, the same layout as the trailing colour case above.
  EXPECT_EQ(m.FindElement(DeclUsage::TexCoord)->offset, 16);
  EXPECT_EQ(m.vertexStride, 60u);
  // Vertex 1 is green (ARGB 0xFF00FF00) after normals, texcoords and tangents were written.
  uint32_t colour = 0;
  // The colour sits behind the position, so vertex 1 has it at byte 60 + 12 = 72. Had the texcoord
  // been placed at 12, its zeros would have overwritten it.
  std::memcpy(&colour, &m.vertexData[m.vertexStride + 12], 4);
  EXPECT_EQ(colour, 0xFF00FF00u);
  ExpectNear(Element3(m, DeclUsage::Normal, 1), {0, 0, -1});
  // The added texture coordinates are zero; the tangent frame still comes out as unit
  // vectors across the normal.
  for (uint32_t v = 0; v < m.vertexCount; ++v) {
    SCOPED_TRACE(v);
    const math::Vector4 uv = m.ReadFloats(*m.FindElement(DeclUsage::TexCoord), v);
    EXPECT_EQ(uv.x, 0.0f);
    EXPECT_EQ(uv.y, 0.0f);
    const math::Vector3 n = Element3(m, DeclUsage::Normal, v), t = Element3(m, DeclUsage::Tangent, v),
                        b = Element3(m, DeclUsage::Binormal, v);
    EXPECT_NEAR(math::Vec3Length(t), 1.0f, 1e-5f);
    EXPECT_NEAR(math::Vec3Length(b), 1.0f, 1e-5f);
    EXPECT_NEAR(math::Vec3Dot(t, n), 0.0f, 1e-5f);
    EXPECT_NEAR(math::Vec3Dot(b, n), 0.0f, 1e-5f);
  }
}

TEST_F(MeshTest, TangentFrameOfATexturedQuad) {
  // The plane: u grows along +x, v grows downwards (-y), faces the viewer (-z).
  const int i = LoadMesh(kSample + "plane.x");
  const xfile::Mesh& m = GetMesh(i)->frameRoot->meshContainer->mesh->data;
  ASSERT_EQ(m.vertexCount, 4u);
  for (uint32_t v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    // The tangent follows growing u and the binormal growing v, hence (0, -1, 0) and not (0, 1,
    // 0).
    ExpectNear(Element3(m, DeclUsage::Normal, v), {0, 0, -1});
    ExpectNear(Element3(m, DeclUsage::Tangent, v), {1, 0, 0});
    ExpectNear(Element3(m, DeclUsage::Binormal, v), {0, -1, 0});
  }
  // The corners lie one unit from the middle along both x and y, so the radius is sqrt(1 + 1).
  EXPECT_FLOAT_EQ(GetMesh(i)->frameRoot->meshContainer->boundRadius, std::sqrt(2.0f));
}

TEST(MeshPrepare, PresentTangentsStayAndNormalsAreRecomputed) {
  xfile::Mesh m;
  m.declaration = {El(0, DeclType::Float3, DeclUsage::Position), El(12, DeclType::Float3, DeclUsage::Normal),
                   El(24, DeclType::Float2, DeclUsage::TexCoord), El(32, DeclType::Float3, DeclUsage::Tangent),
                   El(44, DeclType::Float3, DeclUsage::Binormal)};
  // 12 + 12 + 8 + 12 + 12 bytes. As floats, the normal is f[3] to f[5] and the tangent begins at
  // byte 32, which is f[8].
  m.vertexStride = 56;
  m.vertexCount = 3;
  m.vertexData.assign(3 * 56, 0);
  const float pos[3][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  for (int v = 0; v < 3; ++v) {
    float* f = reinterpret_cast<float*>(&m.vertexData[v * 56]);
    std::memcpy(f, pos[v], 12);
    f[3] = f[4] = f[5] = 9.0f;  // stale normal
    f[8] = 7.0f;                // tangent that must survive
  }
  // Bytes, not indices: three 16-bit little-endian values 0, 1, 2 make one triangle, and
  // attributes holds one subset number for it.
  m.indexData = {0, 0, 1, 0, 2, 0};
  m.attributes = {0};
  // All inputs are present, so the extended declaration equals the old one and the clone carries
  // the stale normal and the marked tangent over for ComputeNormals to work on.
  xfile::Mesh out = CloneMesh(m, ExtendDeclaration(m.declaration));
  EXPECT_EQ(out.declaration, m.declaration);
  ComputeNormals(out);
  EXPECT_EQ(out.vertexData.size(), m.vertexData.size());
  // Cross product of the edges from vertex 0: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). The winding
  // decides the sign, so swapping two indices would flip the normal.
  ExpectNear(Element3(out, DeclUsage::Normal, 2), {0, 0, -1});
  EXPECT_EQ(Element3(out, DeclUsage::Tangent, 2).x, 7.0f);
}

TEST_F(MeshTest, TwoBoneSkinningMovesTheBoundVertices) {
  MeshEntry* e = GetMesh(LoadMesh(kData + "skin.x"));
  ASSERT_NE(e->skinnedContainer, nullptr);
  EXPECT_EQ(e->maxBones, 2u);
  ASSERT_EQ(e->boneMatrices.size(), 2u);
  // Bone matrices stay all zero after loading until Animate fills them, so the skinned positions
  // are read only after that call.
  EXPECT_EQ(e->boneMatrices[1], math::Matrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  e->Animate(0.0f, 0);
  const xfile::Mesh& out = e->skinnedContainer->skinnedMesh->data;
  // BoneB: offset moves down by 1, then its frame turns 90 degrees about z ((x, y) -> (-y, x)).
  const math::Vector3 expected[4] = {{0, 0, 0}, {1, 0.5f, 0}, {0, 0, 0}, {0, 1, 0}};
  const math::Vector3 unchanged[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (uint32_t v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    ExpectNear(out.Position(v), expected[v]);
    // Skinning writes to skinnedMesh and leaves the source mesh in its bind pose. Writing back
    // into the source would make each Animate deform the result of the one before.
    ExpectNear(e->skinnedContainer->mesh->data.Position(v), unchanged[v]);
  }
}

TEST_F(MeshTest, AnimateReproducesTheKeys) {
  MeshEntry* e = GetMesh(LoadMesh(kData + "anim.x"));
  ASSERT_NE(e->animController, nullptr);
  EXPECT_EQ(e->animationSetCount, 1);
  // Copied before Animate overwrites it; the last check of the test compares the pose with it.
  const math::Matrix fileArm = Find(e, "Arm")->transformationMatrix;
  // The components are the sine and cosine of 45 degrees, half the angle, so this turns by 90
  // degrees.
  const math::Matrix halfTurn = math::MatrixRotationQuaternion(math::QuaternionNormalize({-0.7071068f, 0, 0, 0.7071068f}));
  struct Case {
    const char* frame;
    float seconds;
    math::Matrix expected;
  } cases[] = {
      {"Arm", 0.0f, math::MatrixTranslation(1, 2, 3)},
      {"Arm", 1.0f, math::MatrixScaling(2, 2, 2) * halfTurn * math::MatrixTranslation(4, 5, 6)},
      {"Arm", 2.0f, math::MatrixTranslation(1, 0, 0)},
      // Period = last key (20 ticks) + 15 ticks: 3.5 s is the first key again.
      {"Arm", 3.5f, math::MatrixTranslation(1, 2, 3)},
      // A matrix key rebuilds the file's matrix.
      {"Leg", 1.0f, math::Matrix(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1, 2, 3, 1)},
      // Only position keys: scale and rotation stay those of the file's matrix.
      {"Slide", 1.0f, math::Matrix(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1)},
      // No animation: the file's matrix.
      {"Still", 1.0f, math::MatrixTranslation(7, 8, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frame << " at " << c.seconds);
    // The time is a position in the animation and not a step added to the last call, so the table
    // can go back from 3.5 s to 1 s on the same entry.
    e->Animate(c.seconds, 0);
    // Products read left to right for row vectors: scale, then rotation, then translation, which
    // ends up in the fourth row.
    ExpectNear(Find(e, c.frame)->transformationMatrix, c.expected);
    ExpectNear(Find(e, c.frame)->combinedMatrix, c.expected);  // the root is the identity
  }
  // A set that does not exist, or animation switched off, leaves the pose alone.
  e->Animate(1.0f, 0);
  const math::Matrix posed = Find(e, "Arm")->transformationMatrix;
  // The one set has index 0, so 5 names none. Time 0 would put the arm at (1, 2, 3), so a pose
  // change could not go unnoticed.
  e->Animate(0.0f, 5);
  EXPECT_EQ(Find(e, "Arm")->transformationMatrix, posed);
  // A negative animationSet on the entry switches animation off even though the argument names a
  // valid set.
  e->animationSet = -1;
  e->Animate(0.0f, 0);
  EXPECT_EQ(Find(e, "Arm")->transformationMatrix, posed);
  // Shows that the pose kept above is the animated one; if it equalled the file's matrix, a reset
  // to that matrix would pass unseen.
  EXPECT_FALSE(posed == fileArm);
}

TEST_F(MeshTest, FindFrameTransformIgnoresCaseAndStartsFromTheGivenMatrix) {
  MeshEntry* e = GetMesh(LoadMesh(kData + "anim.x"));
  // The frame's matrix is applied first and the start matrix after it, so Still's (7, 8, 9)
  // becomes (107, 8, 9). Nothing has been animated yet, so Arm gives its matrix from the file. An
  // unknown name or a null entry leaves the start matrix as it was.
  const math::Matrix start = math::MatrixTranslation(100, 0, 0);
  struct Case {
    const char* name;
    math::Matrix expected;
  } cases[] = {
      {"STILL", math::MatrixTranslation(107, 8, 9)},
      {"arm", math::Matrix(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 2, 0, 1)},
      {"root", start},
      {"nothing", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made afresh for each case, because the call changes the matrix passed in.
    math::Matrix m = start;
    FindFrameTransform(e, c.name, m);
    ExpectNear(m, c.expected);
  }
  math::Matrix m = start;
  FindFrameTransform(nullptr, "arm", m);
  EXPECT_EQ(m, start);
}

TEST_F(MeshTest, LoadingOncePerKey) {
  const int a = LoadMesh(kData + "anim.x");
  EXPECT_EQ(LoadMesh(kData + "anim.x"), a);
  EXPECT_EQ(MeshCount(), 1);
  const int keyed = LoadMesh(kData + "anim.x", "walker");
  EXPECT_NE(keyed, a);
  // The key alone decides: walker is taken, so its index comes back and skin.x adds no entry.
  // Without a key argument, the path serves as the key.
  EXPECT_EQ(LoadMesh(kData + "skin.x", "walker"), keyed);
  EXPECT_EQ(MeshCount(), 2);
  EXPECT_EQ(FindMesh("walker"), GetMesh(keyed));
  EXPECT_EQ(IndexOfMesh("walker"), keyed);
  // Keys are case-sensitive, unlike frame names.
  EXPECT_EQ(FindMesh("Walker"), nullptr);
  // An absent key gives 0, which is within GetMesh's index range, so the result cannot tell a
  // missing mesh from the first one; FindMesh can, with null.
  EXPECT_EQ(IndexOfMesh("absent"), 0);
  EXPECT_EQ(GetMesh(-1), nullptr);
  EXPECT_EQ(GetMesh(MeshCount()), nullptr);
  // Keys longer than 255 characters are cut: two names sharing 255 characters are one key.
  const std::string longName(300, 'k');
  const int l = LoadMesh(kData + "anim.x", longName);
  EXPECT_EQ(GetMesh(l)->name.size(), 255u);
  // 255 + 5 characters are cut back to the same 255, so this finds the entry made just before.
  EXPECT_EQ(LoadMesh(kData + "skin.x", longName.substr(0, 255) + "other"), l);
  EXPECT_EQ(LoadedFiles().count(kData + "anim.x"), 1u);
}

TEST_F(MeshTest, MissingFilesAndThePlainFallback) {
  try {
    LoadMesh(kData + "missing.x");
    FAIL() << "no box";
  } catch (const os::FatalError& e) {
    EXPECT_EQ(e.caption, "X file not found!");
    EXPECT_EQ(e.text, "Error:\nMissing x file \"" + kData + "missing.x\"!!");
    EXPECT_EQ(e.code, -1);
  }
  // The plain loader reports a missing file by returning -1 where LoadMesh raises a fatal error.
  // Neither leaves an entry behind, as the count shows.
  EXPECT_EQ(LoadSimpleMesh(kData + "missing.x"), -1);
  EXPECT_EQ(MeshCount(), 0);
  // A mesh without triangles has no tangent frame: the hierarchy fails, the plain load stays.
  std::vector<std::string> lines;
  // The view is copied into a string, since the text it points to need not outlive the call.
  os::SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  MeshEntry* e = GetMesh(LoadMesh(kData + "nofaces.x"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->frameRoot, nullptr);
  ASSERT_NE(e->mesh, nullptr);
  EXPECT_EQ(e->mesh->data.vertexCount, 3u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "failed in D3DXComputeTangentFrameEx, return -2147467259\n");
}

TEST_F(MeshTest, MaterialArgumentReplacesEverySubsetsMaterial) {
  MeshEntry* plain = GetMesh(LoadMesh(kSample + "plane.x"));
  ASSERT_EQ(plain->frameRoot->meshContainer->materialObjects.size(), 1u);
  EXPECT_EQ(plain->frameRoot->meshContainer->materialObjects[0], nullptr);  // no texture named
  // The file is already loaded under its path, so a key of its own is needed; without one the
  // unpainted entry would be returned and the material argument would have no effect.
  MeshEntry* e = GetMesh(LoadMesh(kSample + "plane.x", "plane_painted", "images/paint.png"));
  const auto& objects = e->frameRoot->meshContainer->materialObjects;
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_NE(objects[0], nullptr);
  EXPECT_EQ(objects[0]->name, "images/paint.png");
  EXPECT_EQ(objects[0]->technique, "bump");
  EXPECT_EQ(objects[0]->maps.size(), 3u);
}

TEST_F(MeshTest, SimpleMeshDrawsEverySubsetWithItsMaterial) {
  const int i = LoadSimpleMesh(kSample + "plane.x");
  EXPECT_EQ(LoadSimpleMesh(kSample + "plane.x"), i);
  MeshEntry* e = GetMesh(i);
  ASSERT_EQ(e->materialCount, 1u);
  EXPECT_EQ(e->frameRoot, nullptr);
  // DrawPlane takes its mesh from the renderer, not as an argument, so the entry is put there
  // first.
  r_.plane = e;
  device_.ClearCalls();
  DrawPlane(0.25f);
  // The alpha is written into the entry's own material and stays there after the draw.
  EXPECT_FLOAT_EQ(e->materials[0].diffuse[3], 0.25f);
  EXPECT_EQ(device_.CallsStartingWith("SetMaterial").size(), 1u);
  EXPECT_EQ(device_.CallsStartingWith("DrawIndexedPrimitive").size(), 1u);
  EXPECT_TRUE(device_.CallsStartingWith("SetTexture").empty());  // the subset names no texture
}

TEST_F(MeshTest, CurveFrameSourceReadsAnAnimatedFrame) {
  InstallMeshSupport(r_);
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The array is a start matrix that receives the result, with the translation in elements 12 to
  // 14. At time 0 the first key gives (1, 2, 3), while the file's own matrix has (0, 2, 0), so x
  // and z prove that the animation ran.
  ASSERT_TRUE(MeshFrameTransform(kData + "anim.x", "arm", 0.0f, m));
  EXPECT_FLOAT_EQ(m[12], 1.0f);
  EXPECT_FLOAT_EQ(m[13], 2.0f);
  EXPECT_FLOAT_EQ(m[14], 3.0f);
  float n[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // An unknown frame still counts as success and leaves the matrix alone. Both calls share one
  // mesh entry, loaded on first use.
  ASSERT_TRUE(MeshFrameTransform(kData + "anim.x", "no such frame", 1.0f, n));
  EXPECT_EQ(n[12], 0.0f);
  EXPECT_EQ(MeshCount(), 1);
  // The frame source is not part of the fixture, so it is emptied before the renderer given to
  // InstallMeshSupport goes away.
  SetCurveFrameSource({});
}

TEST_F(MeshTest, SkinnedSampleFigureAnimates) {
  MeshEntry* e = GetMesh(LoadMesh(kSample + "figure.x"));
  ASSERT_NE(e->skinnedContainer, nullptr);
  EXPECT_EQ(e->maxBones, 7u);
  EXPECT_GT(e->boundRadius, 0.5f);
  e->Animate(0.0f, 0);
  // A copy, not a reference: the next Animate writes into the same buffer, and a reference would
  // compare it with itself.
  const std::vector<uint8_t> first = e->skinnedContainer->skinnedMesh->data.vertexData;
  e->Animate(0.5f, 0);
  EXPECT_NE(e->skinnedContainer->skinnedMesh->data.vertexData, first);
  for (uint32_t v = 0; v < e->skinnedContainer->skinnedMesh->data.vertexCount; ++v) {
    const math::Vector3 p = e->skinnedContainer->skinnedMesh->data.Position(v);
    // Catches NaN or infinity from a bad weight or matrix, and stops at the first such vertex.
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
  }
}
