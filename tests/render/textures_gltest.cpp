// Image textures on a real GL device: a mesh made on Windows finds its DXT texture, cube
// faces and volume slices are sampled where the shader asks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../platform/image/dds_writer.h"
#include "gl_renderer_fixture.h"
#include "data/loaded_files.h"
#include "platform/image/image.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/window.h"
#include "render/fullscreen_pass.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/shader.h"

namespace fs = std::filesystem;

namespace {

// Writes DDS, PNG and mesh files into the fixture's scratch folder, loads them by name through the
// renderer, draws them, and compares single pixels of the picture read back with colours known in
// advance. WriteFile makes the parent folders first, and its temporary stream is closed when the
// statement ends, so the bytes are on disk before a test loads them. DrawFlat pins the device
// states for the mesh tests; the cube and volume test draws through full-screen shader passes
// instead. File names are often asked for in another case or with backslashes, so the lookup by
// name is tested along with the pixels.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// A renderer on a 64 x 64 window in a scratch working directory holding x/plane.x.
class TexturesGlTest : public GlRendererTest {
 protected:
  // Draws the mesh over a grey back buffer with the frame's default states, identity
  // transforms and no culling, blending or depth (the plane covers the whole picture).
  void DrawFlat(MeshEntry* mesh, bool pointSampling = false) {
    // A helper for mesh tests: it leaves the finished picture on the device, and the caller reads
    // it with Picture().
    gfx::Device& d = *r->device;
    // Grey is none of the colours the tests expect, so a pixel the mesh missed cannot pass for a
    // textured one.
    d.Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0xFF808080u, 1.0f, 0);
    // The defaults come first because the calls below override some of them; in the other order
    // they could undo those settings.
    r->SetDefaultRenderStates();
    // With all three transforms at identity, the plane's own coordinates decide where it lands in
    // the picture.
    for (gfx::TransformType t : {gfx::TransformType::World, gfx::TransformType::View, gfx::TransformType::Projection})
      d.SetTransform(t, math::MatrixIdentity());
    d.SetRenderState(gfx::RenderState::CullMode, static_cast<uint32_t>(gfx::Cull::None));
    d.SetRenderState(gfx::RenderState::AlphaBlendEnable, 0);
    d.SetRenderState(gfx::RenderState::ZEnable, 0);
    // Linear filtering would mix neighbouring blocks along their borders, and a mip filter could
    // bring in a lower level; these settings keep to unmixed texels of the top level.
    if (pointSampling) {
      d.SetSamplerState(0, gfx::SamplerState::MinFilter, static_cast<uint32_t>(gfx::Filter::Point));
      d.SetSamplerState(0, gfx::SamplerState::MagFilter, static_cast<uint32_t>(gfx::Filter::Point));
      d.SetSamplerState(0, gfx::SamplerState::MipFilter, static_cast<uint32_t>(gfx::Filter::None));
    }
    d.BeginScene();
    DrawMesh(mesh);
    d.EndScene();
  }
};

TEST_F(TexturesGlTest, AMeshNamingItsTextureTheWindowsWayDrawsTextured) {
  // tex/skin.dds: 8 x 8 DXT1 in four solid blocks, and a second level, so the blocks go to
  // the device as they are.
  ddstest::Header h;
  // An 8 x 8 level takes four 4 x 4 blocks and the 4 x 4 level below it one more, which is why
  // five colours are written.
  h.width = h.height = 8;
  h.mips = 2;
  h.pf = ddstest::Compressed(ddstest::FourCC("DXT1"));
  std::vector<uint8_t> dds = ddstest::Begin(h);
  const int zeros[16] = {};
  // The colours are 5:6:5 values: red, green, blue, white, then black for the second level. Equal
  // end colours with all indices zero make a block solid, and black would show up if the wrong
  // level were sampled.
  for (uint16_t c : {uint16_t(0xF800), uint16_t(0x07E0), uint16_t(0x001F), uint16_t(0xFFFF), uint16_t(0)})
    ddstest::PutColourBlock(dds, c, c, zeros);
  WriteFile(dir / "tex" / "skin.dds", dds);
  // The plane with a texture named as a Windows exporter writes it.
  std::ifstream in(dir / "x" / "plane.x");
  std::string x((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string material = "   0.0;0.0;0.0;;\n  }\n";
  // Searching from the end finds the last material in the file; the check below matters because an
  // insert position worked out from npos would be meaningless.
  const size_t at = x.rfind(material);
  ASSERT_NE(at, std::string::npos);
  // The last four characters of the pattern are the line closing the material, two spaces, a brace
  // and a newline, so stepping back by four puts the texture inside the braces.
  x.insert(at + material.size() - 4, "   TextureFilename { \"tex\\\\Skin.DDS\"; }\n");
  std::ofstream(dir / "x" / "Quad.x") << x;

  // The file was written as x/Quad.x, so this load has to get past the backslash and the different
  // case of both folder and file.
  const int index = LoadSimpleMesh("X\\quad.X");
  MeshEntry* mesh = GetMesh(index);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(1u, mesh->textures.size());
  ASSERT_NE(mesh->textures[0], nullptr);
  // The entry keeps the name as the mesh file spells it, both backslashes and capitals included,
  // although the file found is tex/skin.dds.
  EXPECT_EQ("tex\\\\Skin.DDS", mesh->textures[0]->name);
  gfx::Device& d = *r->device;
  EXPECT_EQ(gfx::Format::DXT1, d.GetTextureDesc(mesh->textures[0]->texture).format);

  DrawFlat(mesh, true);
  const std::vector<uint8_t> px = Picture();
  image::WritePng(::testing::TempDir() + "textures_gl_mesh.png", 64, 64, px.data());
  // Each texel covers 8 x 8 pixels and each block 32 x 32, so the four points are the centres of
  // the quadrants. Blocks are stored row by row: red and green on top, blue and white below.
  EXPECT_EQ((std::vector<int>{255, 0, 0}), Pixel(px, 16, 16));
  EXPECT_EQ((std::vector<int>{0, 255, 0}), Pixel(px, 48, 16));
  EXPECT_EQ((std::vector<int>{0, 0, 255}), Pixel(px, 16, 48));
  EXPECT_EQ((std::vector<int>{255, 255, 255}), Pixel(px, 48, 48));
}

// Live editing: an image and a mesh saved again are read again under the entries their users
// hold; a file that no longer loads keeps the last good version, with the loader's warning.
TEST_F(TexturesGlTest, LiveEditedImagesAndMeshesReloadInPlace) {
  // All four texels share one colour, so the drawn pixel does not depend on filtering. A failed
  // ASSERT in here leaves only the lambda, not the test.
  auto png = [&](const char* name, uint8_t r, uint8_t g, uint8_t b) {
    fs::create_directories(dir / "tex");
    const uint8_t px[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    ASSERT_TRUE(image::WritePng((dir / "tex" / name).string(), 2, 2, px));
  };
  std::ifstream in(dir / "x" / "plane.x");
  const std::string plane((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each call starts from the untouched plane text, so a second call replaces the texture name
  // instead of adding another.
  auto quad = [&](const char* texture) {
    std::string x = plane;
    const std::string material = "   0.0;0.0;0.0;;\n  }\n";
    const size_t at = x.rfind(material);
    ASSERT_NE(at, std::string::npos);
    x.insert(at + material.size() - 4, std::string("   TextureFilename { \"") + texture + "\"; }\n");
    std::ofstream(dir / "x" / "quad.x") << x;
  };
  auto drawn = [&](MeshEntry* mesh) {
    DrawFlat(mesh);
    return Pixel(Picture(), 32, 32);
  };
  std::vector<std::string> warnings;
  // Each message is copied into a string because a string_view does not own its characters.
  os::SetWarningSink([&](std::string_view w) { warnings.emplace_back(w); });
  png("a.png", 255, 0, 0);
  png("b.png", 0, 255, 0);
  quad("tex/a.png");
  const int index = LoadSimpleMesh("x/quad.x");
  MeshEntry* mesh = GetMesh(index);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->textures.size(), 1u);
  TextureEntry* a = mesh->textures[0];
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((std::vector<int>{255, 0, 0}), drawn(mesh));

  png("a.png", 0, 0, 255);
  // Both reload calls answer 1 when the new file was taken, 0 when it no longer loads, and -1 for
  // a name nothing was loaded under.
  EXPECT_EQ(r->ReloadTexture("tex/a.png"), 1);
  EXPECT_EQ(mesh->textures[0], a) << "the same entry";
  EXPECT_EQ((std::vector<int>{0, 0, 255}), drawn(mesh));
  std::ofstream(dir / "tex" / "a.png") << "not a picture";
  EXPECT_EQ(r->ReloadTexture("tex/a.png"), 0);
  EXPECT_EQ((std::vector<int>{0, 0, 255}), drawn(mesh)) << "the last good image stays";
  EXPECT_EQ(r->ReloadTexture("tex/never_loaded.png"), -1);
  EXPECT_EQ(ReloadMeshFile("x/never_loaded.x"), -1);

  // Nothing has loaded b.png so far, so reloading the mesh must also bring in a texture that is
  // new to the renderer.
  quad("tex/b.png");
  EXPECT_EQ(ReloadMeshFile("x/quad.x"), 1);
  EXPECT_EQ(GetMesh(index), mesh) << "the same entry";
  EXPECT_EQ(mesh->name, "x/quad.x");
  EXPECT_EQ((std::vector<int>{0, 255, 0}), drawn(mesh));
  std::ofstream(dir / "x" / "quad.x") << "xof 0303txt 0032\nMesh { broken";
  EXPECT_EQ(ReloadMeshFile("x/quad.x"), 0);
  EXPECT_EQ((std::vector<int>{0, 255, 0}), drawn(mesh)) << "the last good mesh stays";
  os::SetWarningSink({});
  // Only the two reloads that answered 0 warn, the image first and the mesh second; names never
  // loaded add no warning.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("tex/a.png"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("x/quad.x"), std::string::npos) << warnings[1];
}

TEST_F(TexturesGlTest, CubeFacesAndVolumeSlicesAreSampledWhereTheShaderLooks) {
  // Face f of the cube is (40 f, 255 - 40 f, 100); slice z of the volume (200 z + 20, 0, 0).
  ddstest::Header h;
  // One header serves all three files, so a field set for one stays in force for the next until it
  // is changed.
  h.width = h.height = 4;
  h.pf = ddstest::Masks(ddstest::kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  h.caps2 = ddstest::kCube;
  std::vector<uint8_t> cube = ddstest::Begin(h);
  // Sixteen pixels fill one 4 x 4 face. Face 2, for example, is (80, 175, 100), so a swapped face
  // or colour channel gives a different colour.
  for (uint32_t f = 0; f < 6; ++f)
    for (int i = 0; i < 16; ++i) ddstest::PutPixels(cube, 32, {0xFF000000u | (40 * f) << 16 | (255 - 40 * f) << 8 | 100});
  WriteFile(dir / "env" / "Cube.dds", cube);
  h.caps2 = ddstest::kVolume;
  h.depth = 2;
  std::vector<uint8_t> volume = ddstest::Begin(h);
  for (uint32_t z = 0; z < 2; ++z)
    for (int i = 0; i < 16; ++i) ddstest::PutPixels(volume, 32, {0xFF000000u | (200 * z + 20) << 16});
  WriteFile(dir / "env" / "fog.dds", volume);

  TextureEntry* c = r->LoadTexture("ENV\\cube.dds");
  TextureEntry* v = r->LoadTexture("env/Fog.DDS");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(v, nullptr);
  Shader shader;
  shader.Load(DP_TEST_DATA "/render/cube_volume.fx");
  ASSERT_NE(shader.effect, nullptr);
  ASSERT_TRUE(shader.SetTexture("g_tCube", c->texture));
  ASSERT_TRUE(shader.SetTexture("g_tVolume", v->texture));
  gfx::Device& d = *r->device;

  r->SetDefaultRenderStates();
  d.BeginScene();
  BeginFullScreenPass(d, shader, "RenderCube");
  FinishFullScreenPass(shader, [] { DrawPlane(1.0f); });
  d.EndScene();
  std::vector<uint8_t> px = Picture();
  image::WritePng(::testing::TempDir() + "textures_gl_cube.png", 64, 64, px.data());
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    // The six faces appear as vertical strips about 10.7 pixels wide, and x is the middle of strip
    // f: 5 for the first, 58 for the last.
    const int x = static_cast<int>((f + 0.5) * 64 / 6);
    EXPECT_EQ((std::vector<int>{40 * f, 255 - 40 * f, 100}), Pixel(px, x, 32));
  }

  // The same with DXT1 faces and two levels: the blocks go to the device as they are.
  h.caps2 = ddstest::kCube;
  // The volume left a depth of 2 in the header, which does not belong to a cube.
  h.depth = 0;
  h.mips = 2;
  h.pf = ddstest::Compressed(ddstest::FourCC("DXT1"));
  std::vector<uint8_t> dxtCube = ddstest::Begin(h);
  const uint16_t faces[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFE0, 0xF81F};
  const std::vector<int> rgb[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {255, 255, 0}, {255, 0, 255}};
  const int zeros[16] = {};
  // A cube file holds all levels of one face before the next face. The 4 x 4 and the 2 x 2 level
  // each take one whole block, and both get the face's colour, so the level sampled does not
  // matter.
  for (uint16_t c : faces)
    for (int level = 0; level < 2; ++level) ddstest::PutColourBlock(dxtCube, c, c, zeros);
  WriteFile(dir / "env" / "dxt.dds", dxtCube);
  TextureEntry* dc = r->LoadTexture("env\\DXT.dds");
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(gfx::Format::DXT1, d.GetTextureDesc(dc->texture).format);
  ASSERT_TRUE(shader.SetTexture("g_tCube", dc->texture));
  d.BeginScene();
  BeginFullScreenPass(d, shader, "RenderCube");
  FinishFullScreenPass(shader, [] { DrawPlane(1.0f); });
  d.EndScene();
  px = Picture();
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(rgb[f], Pixel(px, static_cast<int>((f + 0.5) * 64 / 6), 32));
  }

  // Only g_tCube was exchanged above, so g_tVolume is still the fog texture. The left half of the
  // picture shows slice 0 with red 20, the right half slice 1 with red 220.
  d.BeginScene();
  BeginFullScreenPass(d, shader, "RenderVolume");
  FinishFullScreenPass(shader, [] { DrawPlane(1.0f); });
  d.EndScene();
  px = Picture();
  EXPECT_EQ((std::vector<int>{20, 0, 0}), Pixel(px, 16, 32));
  EXPECT_EQ((std::vector<int>{220, 0, 0}), Pixel(px, 48, 32));
  shader.effect.reset();
}

}  // namespace
