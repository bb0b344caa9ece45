// The G-buffer on a real GL device: a unit cube drawn by the mesh effect lands where the
// projection puts it, with the view depth, face normals, material colour and the cleared
// values of every target as the G-buffer contract says; an edited material shows after F5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../platform/image/dds_writer.h"
#include "core/shell_flags.h"
#include "platform/image/image.h"
#include "platform/os/debug.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "scene_fixture.h"

namespace {

struct Px {
  float r, g, b, a;
};

class GBufferGlTest : public SceneFixture {
 protected:
  GBufferGlTest() : SceneFixture(true) {}

  void WhiteImage() {
    std::vector<uint8_t> white(4 * 4 * 4, 255);
    ASSERT_TRUE(image::WritePng((dir / "images" / "white.png").string(), 4, 4, white.data()));
  }
  // Reads the four targets after a frame.
  void ReadTargets() {
    GBufferPass* pass = GBufferPass::Existing();
    ASSERT_NE(pass, nullptr);
    TextureEntry* targets[4] = {pass->depthTarget, pass->normalTarget, pass->diffuseTarget, pass->ambSpecTarget};
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(targets[i], nullptr);
      gfx::Device& d = *renderer->device;
      ASSERT_EQ(d.ReadSurface(d.GetSurfaceLevel(targets[i]->texture), &px_[i]), gfx::kOk);
      ASSERT_EQ(px_[i].size(), static_cast<size_t>(size * size * 4));
    }
  }
  Px At(int target, int x, int y) const {
    const float* p = &px_[target][(static_cast<size_t>(y) * size + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Writes the four targets as PNGs (scaled to 0..255 per the contract) for a person to look at.
  void WritePictures(const std::string& stem) const {
    const char* names[4] = {"depth", "normal", "diffuse", "ambspec"};
    for (int t = 0; t < 4; ++t) {
      std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4));
      for (int i = 0; i < size * size; ++i) {
        const float* p = &px_[t][static_cast<size_t>(i) * 4];
        // Depth: r x 1000 so a few units of depth show; the other targets as stored.
        const float scale = t == 0 ? 1000.0f : 1.0f;
        for (int c = 0; c < 3; ++c)
          rgba[static_cast<size_t>(i) * 4 + c] =
              static_cast<uint8_t>(std::clamp(p[c] * (c == 0 ? scale : 1.0f), 0.0f, 1.0f) * 255.0f + 0.5f);
        rgba[static_cast<size_t>(i) * 4 + 3] = 255;
      }
      image::WritePng(::testing::TempDir() + stem + "_" + names[t] + ".png", size, size, rgba.data());
    }
  }
  // Screen position of a world point under the fixture's camera (pixel centres on integers).
  void Project(const math::Vector3& p, const math::Matrix& view, int* x, int* y) const {
    const math::Matrix proj = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 1.0f, 1.0f, 10000.0f);
    const math::Vector3 ndc = math::Vec3TransformCoord(p, view * proj);
    *x = static_cast<int>(std::lround((ndc.x + 1.0f) * 0.5f * size));
    *y = static_cast<int>(std::lround((1.0f - ndc.y) * 0.5f * size));
  }

  std::vector<float> px_[4];
};

void ExpectPx(const Px& got, const Px& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, tol) << what << " r";
  EXPECT_NEAR(got.g, want.g, tol) << what << " g";
  EXPECT_NEAR(got.b, want.b, tol) << what << " b";
  EXPECT_NEAR(got.a, want.a, tol) << what << " a";
}

TEST_F(GBufferGlTest, UnitCubeLandsWhereTheProjectionSays) {
  Effect("cam", "camera", "<camera><position>0, 0, -5</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
  // A white image as the material: diffuse is then the file's material colour exactly.
  WhiteImage();
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><mat>images/white.png</mat><scale>1, 1, 1</scale></mesh>");
  LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
  Frame();
  ReadTargets();
  WritePictures("cube_front");

  // The front face (z = -0.5) is 4.5 in front of the eye.
  const Px depth = At(0, 32, 32);
  EXPECT_NEAR(depth.r * 10000.0f, 4.5f, 1e-3f);
  EXPECT_EQ(depth.g, 0.0f) << "covered";
  ExpectPx(At(1, 32, 32), {0.5f, 0.5f, 0.0f, 2.0f}, 2e-3f, "normal (0, 0, -1), power 512 / 256");
  const Px diffuse = At(2, 32, 32);
  EXPECT_NEAR(diffuse.r, 0.8f, 2e-3f);
  EXPECT_NEAR(diffuse.g, 0.4f, 2e-3f);
  EXPECT_NEAR(diffuse.b, 0.2f, 2e-3f);

  // Edges at ndc +-0.5 / (4.5 tan 22.5 deg) = +-0.268; pixel i has its centre at
  // ndc 2 i / 64 - 1, so pixels 24..40 are covered and 23 and 41 are not.
  struct Probe {
    int x, y;
    bool covered;
  } probes[] = {{24, 32, true}, {40, 32, true}, {32, 24, true}, {32, 40, true},
                {23, 32, false}, {41, 32, false}, {32, 23, false}, {32, 41, false}, {0, 0, false}, {63, 63, false}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(At(0, p.x, p.y).g == 0.0f, p.covered);
    if (p.covered) continue;
    // Cleared: 0xFFFFFFFF / 0x007F7F7F / 0 / 0x00004000, as floats.
    ExpectPx(At(0, p.x, p.y), {1, 1, At(0, p.x, p.y).b, At(0, p.x, p.y).a}, 1e-6f, "depth");
    ExpectPx(At(1, p.x, p.y), {127 / 255.0f, 127 / 255.0f, 127 / 255.0f, 0}, 1e-3f, "normal");
    ExpectPx(At(2, p.x, p.y), {0, 0, 0, 0}, 0, "diffuse");
    ExpectPx(At(3, p.x, p.y), {0, 64 / 255.0f, 0, 0}, 1e-3f, "ambspec");
  }
}

TEST_F(GBufferGlTest, NormalTargetHoldsEachVisibleFaceNormalInViewSpace) {
  Effect("cam", "camera", "<camera><position>4, 5, -6</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><scale>1, 1, 1</scale></mesh>");
  LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
  Frame();
  ReadTargets();
  WritePictures("cube_corner");
  const math::Matrix view = math::MatrixLookAtLH({4, 5, -6}, {0, 0, 0}, {0, 1, 0});
  struct Face {
    math::Vector3 centre, normal;
  } faces[] = {{{0, 0, -0.5f}, {0, 0, -1}}, {{0.5f, 0, 0}, {1, 0, 0}}, {{0, 0.5f, 0}, {0, 1, 0}}};
  for (const Face& f : faces) {
    int x, y;
    Project(f.centre, view, &x, &y);
    SCOPED_TRACE(::testing::Message() << "face at " << x << "," << y);
    const math::Vector3 n = math::Vec3Normalize(math::Vec3TransformNormal(f.normal, view));
    ExpectPx(At(1, x, y), {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 2.0f}, 4e-3f, "normal");
    // The view depth where the ray through the pixel centre meets the face's plane.
    const float px = 2.0f * x / size - 1.0f, py = 1.0f - 2.0f * y / size;
    const float p11 = 1.0f / std::tan(0.125f * 3.1415927f);
    const math::Vector3 ray(px / p11, py / p11, 1.0f);
    const math::Vector3 c = math::Vec3TransformCoord(f.centre, view);
    const float z = math::Vec3Dot(n, c) / math::Vec3Dot(n, ray);
    // A tilted face changes depth by ~0.2 per pixel; the device's 1/64-pixel fill-rule nudge
    // moves the sample by that fraction.
    EXPECT_NEAR(At(0, x, y).r * 10000.0f, z, 5e-3f) << "view depth";
  }
}

TEST_F(GBufferGlTest, EditedMaterialChangesTheNextFrameAfterF5) {
  auto material = [&](const char* ambience) {
    Write("materials/edit.xml", std::string("<material><tech><name>bump</name></tech><ambience_intensity>") + ambience +
                                    "</ambience_intensity><specular_intensity>0.5</specular_intensity>"
                                    "<diffuse><file>images/valko.png</file><intensity>1</intensity></diffuse></material>");
  };
  material("0.25");
  Effect("cam", "camera", "<camera><position>0, 0, -5</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
  Effect("box", "mesh", "<mesh><file>x/cube.x</file><mat>materials/edit.xml</mat><scale>1, 1, 1</scale></mesh>");
  LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
  Frame();
  ReadTargets();
  EXPECT_NEAR(At(3, 32, 32).r, 0.25f, 1e-3f);
  const MeshEntry* mesh = FindMesh("x/cube.xmaterials/edit.xml");
  material("0.75");
  shell.reloadRequested = true;
  Frame();
  ReadTargets();
  EXPECT_NEAR(At(3, 32, 32).r, 0.75f, 1e-3f);
  EXPECT_EQ(FindMesh("x/cube.xmaterials/edit.xml"), mesh);
  EXPECT_EQ(MeshCount(), 1);
}

TEST_F(GBufferGlTest, ContainerBehindTheCameraIsDrawnOnlyWithCullOff) {
  MeshEntry* cube = GetMesh(LoadMesh("x/cube.x"));
  GBufferPass* pass = GBufferPass::Instance();
  ASSERT_NE(pass, nullptr);
  const math::Matrix view = math::MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
  const math::Matrix proj = math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 1.0f, 1.0f, 10000.0f);
  // Behind the eye and to the side: outside the view also when mirrored through the eye.
  const math::Matrix behind = math::MatrixTranslation(20, 0, -15);
  gfx::Device& d = *renderer->device;
  pass->Begin(true);
  pass->SetTechnique("bump");
  for (bool cull : {true, false}) {
    SCOPED_TRACE(cull ? "cull on" : "cull off");
    const uint32_t before = d.GetFrameCounters().draws;
    DrawMeshHierarchy(cube, behind, view, proj, {}, cull);
    EXPECT_EQ(d.GetFrameCounters().draws - before, cull ? 0u : 1u);
  }
  pass->EndTechnique();
  pass->End();
  ReadTargets();
  EXPECT_EQ(At(0, 32, 32).g, 1.0f) << "nothing behind the eye reaches the picture";
}

// ---- meshes as other programs write them ----------------------------------------------------

// Squares of side 0.8 in the plane z = 0, facing a camera on the -z axis, written as .x text.
struct Square {
  float cx, cy;
  int material;  // subset id of its two faces
};

// One `Mesh` named `name` of these squares; `extra` goes inside it (material list, skin).
std::string SquaresMesh(const std::string& name, const std::vector<Square>& squares, const std::string& extra) {
  std::string v, uv, f;
  const float corner[4][2] = {{-0.4f, -0.4f}, {-0.4f, 0.4f}, {0.4f, 0.4f}, {0.4f, -0.4f}};
  const char* tex[4] = {"0;1;", "0;0;", "1;0;", "1;1;"};
  for (size_t q = 0; q < squares.size(); ++q) {
    for (int k = 0; k < 4; ++k) {
      char line[96];
      std::snprintf(line, sizeof line, "%s%g;%g;0;", v.empty() ? "" : ",\n", squares[q].cx + corner[k][0],
                    squares[q].cy + corner[k][1]);
      v += line;
      uv += std::string(uv.empty() ? "" : ",\n") + tex[k];
    }
    const int b = static_cast<int>(q) * 4;
    f += (f.empty() ? "" : ",\n") + ("3;" + std::to_string(b) + "," + std::to_string(b + 1) + "," + std::to_string(b + 2) +
                                      ";,\n3;" + std::to_string(b) + "," + std::to_string(b + 2) + "," +
                                      std::to_string(b + 3) + ";");
  }
  const std::string n = std::to_string(squares.size() * 4);
  return "Mesh " + name + " {\n" + n + ";\n" + v + ";\n" + std::to_string(squares.size() * 2) + ";\n" + f +
         ";\nMeshTextureCoords {\n" + n + ";\n" + uv + ";\n}\n" + extra + "}\n";
}

// A material list of these materials ("r;g;b" and a texture name, empty for none) with the
// squares' subset ids.
std::string MaterialList(const std::vector<Square>& squares,
                         const std::vector<std::pair<std::string, std::string>>& materials) {
  std::string s = "MeshMaterialList {\n" + std::to_string(materials.size()) + ";\n" +
                  std::to_string(squares.size() * 2) + ";\n";
  for (size_t q = 0; q < squares.size(); ++q)
    s += std::to_string(squares[q].material) + ",\n" + std::to_string(squares[q].material) +
         (q + 1 < squares.size() ? ",\n" : ";\n");
  for (const auto& [colour, texture] : materials) {
    s += "Material {\n" + colour + ";1;;\n16;\n0.5;0.5;0.5;;\n0;0;0;;\n";
    if (!texture.empty()) s += "TextureFilename {\n\"" + texture + "\";\n}\n";
    s += "}\n";
  }
  return s + "}\n";
}

std::string Identity() { return "FrameTransformMatrix {\n1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n}\n"; }

class MeshContentGlTest : public GBufferGlTest {
 protected:
  void Image(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    std::filesystem::create_directories((dir / path).parent_path());
    ASSERT_TRUE(image::WritePng((dir / path).string(), 4, 4, rgba.data()));
  }
  // Plays fx/box.xml under a camera at (0, 0, -5) for `frames` frames.
  void Play(int frames = 1) {
    Effect("cam", "camera", "<camera><position>0, 0, -5</position><up>0, 1, 0</up><fov>0.25</fov></camera>");
    LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/box.xml start=0 clear=3");
    for (int i = 0; i < frames; ++i) Frame(1.0f + 0.1f * static_cast<float>(i));
    ReadTargets();
  }
  // The G-buffer texel under the world point (x, y, 0).
  Px Under(int target, float x, float y) const {
    int px, py;
    Project({x, y, 0}, math::MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}), &px, &py);
    return At(target, px, py);
  }
  void ExpectColour(float x, float y, const math::Vector3& want, const std::string& what) const {
    const Px got = Under(2, x, y);
    EXPECT_EQ(Under(0, x, y).g, 0.0f) << what << ": not covered";
    ExpectPx({got.r, got.g, got.b, 0}, {want.x, want.y, want.z, 0}, 3e-3f, what);
  }
};

TEST_F(MeshContentGlTest, SubsetsWithoutTextureDrawTheirOwnMaterialColour) {
  // Drawn first, above: a lit material with an image and ambience, which an untextured
  // subset drawn after it must not take over.
  Image("images/green.png", 0, 255, 0);
  Write("materials/lit.xml",
        "<material><tech><name>bump</name></tech><ambience_intensity>0.5</ambience_intensity>"
        "<specular_intensity>0.5</specular_intensity><diffuse><file>images/green.png</file>"
        "<intensity>1</intensity></diffuse></material>");
  const std::vector<Square> squares = {{-0.6f, 0, 0}, {0.6f, 0, 1}};
  Write("x/two.x", "xof 0303txt 0032\nFrame Two {\n" + Identity() +
                       SquaresMesh("TwoColours", squares, MaterialList(squares, {{"0.8;0.4;0.2", ""}, {"0.2;0.6;0.9", ""}})) +
                       "}\n");
  Effect("box", "mesh",
         "<mesh><file>x/cube.x</file><mat>materials/lit.xml</mat><scale>0.5, 0.5, 0.5</scale>"
         "<position>0, 1.4, 0</position></mesh>"
         "<mesh><file>x/two.x</file><scale>1, 1, 1</scale></mesh>");
  // The second frame is where the stage used to hold the first frame's picture.
  for (int frames : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << frames << " frames");
    timeline = std::make_unique<Timeline>();
    Play(frames);
    WritePictures("untextured_subsets");
    ExpectColour(0, 1.4f, {0, 0.4f, 0}, "the textured cube: its colour on green");
    ExpectColour(-0.6f, 0, {0.8f, 0.4f, 0.2f}, "first subset");
    ExpectColour(0.6f, 0, {0.2f, 0.6f, 0.9f}, "second subset: its own colour, not the first's");
    EXPECT_NEAR(Under(3, 0, 1.4f).r, 0.5f, 1e-3f);
    for (float x : {-0.6f, 0.6f})
      EXPECT_NEAR(Under(3, x, 0).r, 0.0f, 1e-3f) << "no ambience taken over from the lit material";
  }
}

TEST_F(MeshContentGlTest, MeshWithoutMaterialListDrawsWhiteOrWithTheElementsMat) {
  Image("images/green.png", 0, 255, 0);
  Write("x/bare.x", "xof 0303txt 0032\nFrame Bare {\n" + Identity() + SquaresMesh("Bare", {{0, 0, 0}}, "") + "}\n");
  Effect("box", "mesh",
         "<mesh><file>x/bare.x</file><scale>1, 1, 1</scale><position>-0.6, 0, 0</position></mesh>"
         "<mesh><file>x/bare.x</file><mat>images/green.png</mat><scale>1, 1, 1</scale><position>0.6, 0, 0</position></mesh>");
  Play(2);
  WritePictures("no_material_list");
  ExpectColour(-0.6f, 0, {1, 1, 1}, "the default material");
  ExpectColour(0.6f, 0, {0, 1, 0}, "the element's mat");
  EXPECT_NE(FindMesh("x/bare.ximages/green.png"), nullptr);
}

TEST_F(MeshContentGlTest, EveryContainerChainedInAFrameIsDrawn) {
  std::string meshes;
  const char* colours[3] = {"1;0;0", "0;1;0", "0;0;1"};
  for (int i = 0; i < 3; ++i) {
    const std::vector<Square> sq = {{-1.2f + 1.2f * static_cast<float>(i), 0, 0}};
    meshes += SquaresMesh("Face" + std::to_string(i), sq, MaterialList(sq, {{colours[i], ""}}));
  }
  Write("x/three.x", "xof 0303txt 0032\nFrame Sky {\n" + Identity() + meshes + "}\n");
  Effect("box", "mesh", "<mesh><file>x/three.x</file><scale>1, 1, 1</scale></mesh>");
  Play();
  WritePictures("three_containers");
  ExpectColour(-1.2f, 0, {1, 0, 0}, "first container");
  ExpectColour(0, 0, {0, 1, 0}, "second container");
  ExpectColour(1.2f, 0, {0, 0, 1}, "third container");
  EXPECT_EQ(meshStats.meshesTotal, 3);
  EXPECT_EQ(meshStats.meshesDrawn, 3);
  EXPECT_EQ(meshStats.facesDrawn, 6);
}

TEST_F(MeshContentGlTest, EverySkinnedContainerFollowsItsBones) {
  // Two meshes in the root frame, each bound wholly to the bone, which the animation lifts by 1.
  const std::string skin =
      "XSkinMeshHeader {\n1;\n1;\n1;\n}\nSkinWeights {\n\"Bone\";\n4;\n0,1,2,3;\n1,1,1,1;\n"
      "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n}\n";
  std::string meshes;
  for (float x : {-0.6f, 0.6f}) {
    const std::vector<Square> sq = {{x, 0, 0}};
    meshes += SquaresMesh(x < 0 ? "Head" : "Legs", sq, MaterialList(sq, {{"0.5;0.5;0.5", ""}}) + skin);
  }
  Write("x/skinned.x", "xof 0303txt 0032\nAnimTicksPerSecond {\n30;\n}\nFrame Root {\n" + Identity() +
                           "Frame Bone {\n" + Identity() + "}\n" + meshes +
                           "}\nAnimationSet Lift {\nAnimation {\n{ Bone }\nAnimationKey {\n2;\n2;\n"
                           "0;3;0,1,0;;,\n300;3;0,1,0;;;\n}\n}\n}\n");
  Effect("box", "mesh", "<mesh><file>x/skinned.x</file><scale>1, 1, 1</scale><animate><set>0</set></animate></mesh>");
  Play();
  WritePictures("two_skins");
  for (float x : {-0.6f, 0.6f}) {
    SCOPED_TRACE(x < 0 ? "first skinned container" : "second skinned container");
    ExpectColour(x, 1.0f, {0.5f, 0.5f, 0.5f}, "lifted with the bone");
    EXPECT_EQ(Under(0, x, -0.3f).g, 1.0f) << "nothing left in the bind pose";
  }
}

TEST_F(MeshContentGlTest, WindowsTexturePathIsFoundBesideTheMeshWithOneWarning) {
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view w) { warnings.emplace_back(w); });
  // A 2 x 2 DDS in blue beside the mesh, and a red one of the same name in the working
  // folder: the mesh's folder comes first.
  auto dds = [&](const std::string& path, uint32_t argb) {
    ddstest::Header h;
    h.width = h.height = 2;
    h.pf = ddstest::Masks(ddstest::kPfRgb, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
    std::vector<uint8_t> bytes = ddstest::Begin(h);
    ddstest::PutPixels(bytes, 32, {argb, argb, argb, argb});
    Write(path, std::string(bytes.begin(), bytes.end()));
  };
  dds("x/tex/skin.dds", 0xFF0000FFu);
  dds("tex/skin.dds", 0xFFFF0000u);
  const std::vector<Square> squares = {{-0.6f, 0, 0}, {0.6f, 0, 1}};
  Write("x/win.x", "xof 0303txt 0032\nFrame Win {\n" + Identity() +
                       SquaresMesh("Win", squares,
                                   MaterialList(squares, {{"1;1;1", "C:\\\\art\\\\tex\\\\Skin.DDS"},
                                                          {"0.2;0.6;0.9", "C:\\\\art\\\\tex\\\\Gone.dds"}})) +
                       "}\n");
  Effect("box", "mesh", "<mesh><file>x/win.x</file><scale>1, 1, 1</scale></mesh>");
  Play(2);
  WritePictures("windows_texture");
  ExpectColour(-0.6f, 0, {0, 0, 1}, "the texture beside the mesh");
  ExpectColour(0.6f, 0, {0.2f, 0.6f, 0.9f}, "a texture found nowhere: the material colour");
  int found = 0, missing = 0;
  for (const std::string& w : warnings) {
    if (w.find("Skin.DDS") != std::string::npos) {
      ++found;
      EXPECT_NE(w.find("x/tex/skin.dds"), std::string::npos) << w;
    }
    if (w.find("Gone.dds") != std::string::npos) {
      ++missing;
      EXPECT_NE(w.find("C:\\"), std::string::npos) << "named as written: " << w;
    }
  }
  EXPECT_EQ(found, 1) << "one warning naming both";
  EXPECT_EQ(missing, 1) << "the missing texture: one warning";
}

// Instances a few pixels wide need a larger picture.
class GridGlTest : public GBufferGlTest {
 protected:
  GridGlTest() { size = 96; }
};

TEST_F(GridGlTest, RepeatedGridPlacesEveryInstanceAndLiftsItByTheDisplacementMap) {
  WhiteImage();
  // Seen from above: world x to the right, world z up the screen.
  Effect("cam", "camera", "<camera><position>0, 10, 0</position><up>0, 0, 1</up><fov>0.25</fov></camera>");
  const std::string grid =
      "<mesh><file>x/cube.x</file><scale>0.3, 0.3, 0.3</scale><mat>images/white.png</mat>"
      "<repeat><width>4</width><height>3</height><shader_name>g_grid</shader_name>%s</repeat></mesh>";
  const math::Matrix view = math::MatrixLookAtLH({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  struct Case {
    const char* what;
    const char* extra;
    float top;  // world y of the instances' top faces
  } cases[] = {
      {"flat", "", 0.15f},
      // A white displacement texel lifts by g_dispHeight (4) mesh units, 1.2 in the world.
      {"displaced", "<param_texture><name>disp</name><value>images/white.png</value></param_texture>", 1.35f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char body[1024];
    std::snprintf(body, sizeof body, grid.c_str(), c.extra);
    Effect("grid", "mesh", body);
    timeline = std::make_unique<Timeline>();
    LoadTimeline("fx=fx/cam.xml start=0\r\nfx=fx/grid.xml start=0 clear=3");
    Frame();
    ReadTargets();
    WritePictures(std::string("grid_") + c.what);
    // Instance (column, row) sits at ((column + 0.5 - 2), (row + 0.5 - 1.5)) x 2.5 x 0.3.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 4; ++col) {
        const math::Vector3 centre((col + 0.5f - 2.0f) * 0.75f, c.top, (row + 0.5f - 1.5f) * 0.75f);
        int x, y;
        Project(centre, view, &x, &y);
        SCOPED_TRACE(::testing::Message() << "instance " << col << "," << row << " at " << x << "," << y);
        EXPECT_EQ(At(0, x, y).g, 0.0f) << "covered";
        EXPECT_NEAR(At(0, x, y).r * 10000.0f, 10.0f - c.top, 1e-3f) << "top face depth";
        // Half way to the next instance there is nothing.
        Project(centre + math::Vector3(0.375f, 0, 0), view, &x, &y);
        EXPECT_EQ(At(0, x, y).g, 1.0f) << "gap at " << x << "," << y;
      }
  }
}

}  // namespace
