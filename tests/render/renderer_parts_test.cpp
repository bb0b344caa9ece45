// What the render code makes on a renderer's device (the G-buffer pass with its grid buffers,
// the loaded meshes, fonts and sprite) belongs to that renderer: it goes with it while the
// device still exists, and a renderer made after another, or installed in its place, starts
// without any of it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "layout/layout.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/text.h"
#include "support/recorded_calls.h"
#include "support/sample_dir.h"

namespace {

const std::string kCube = std::string(DP_TEST_DATA) + "/effects/x/cube.x";

// The device buffers and declarations made in a recording and not destroyed in it, by name.
std::set<std::string> LiveGeometry(const gfx::RecordingDevice& device) {
  std::set<std::string> live;
  for (const std::string& line : device.Calls()) {
    const RecordedCall c = ParseCall(line);
    const bool made = c.op == "CreateVertexBuffer" || c.op == "CreateIndexBuffer" || c.op == "CreateVertexDeclaration";
    const bool freed = c.op == "DestroyVertexBuffer" || c.op == "DestroyIndexBuffer" || c.op == "DestroyVertexDeclaration";
    if (made && !c.result.empty()) live.insert(c.result);
    if (freed && !c.args.empty()) live.erase(c.args[0]);
  }
  return live;
}

// A renderer on its own recording device, installed as `renderer`, with every part made on
// it: the G-buffer pass, one instanced grid, a mesh, a font and the sprite.
struct Rig {
  Rig() : r(std::make_unique<Renderer>(64, 64, 1.0f, &device, true)) {
    renderer = r.get();
    EXPECT_EQ(r->InitDevice(nullptr), 0);
  }
  void MakeParts() {
    pass = GBufferPass::Instance();
    ASSERT_NE(pass, nullptr);
    MeshEntry* cube = GetMesh(LoadMesh(kCube));
    ASSERT_NE(cube, nullptr);
    Layout layout;
    const std::string xml =
        "<fx><mesh><repeat><width>2</width><height>2</height><shader_name>g_grid</shader_name></repeat></mesh></fx>";
    ASSERT_TRUE(layout.ReadLayoutFromText("", "repeat.xml", xml.data(), xml.size()));
    pass->SetTechnique("bump");
    DrawMeshRepeated(cube, {}, {}, {}, {}, layout.GetChild("mesh", 0), false);
    pass->EndTechnique();
    Font* font = GetFont(12, false, false, nullptr);
    ASSERT_NE(font, nullptr);
    BeginText(font);
    DrawText("parts", 0, 0, 0xFFFFFFFFu);
    EndText();
    ASSERT_EQ(MeshCount(), 1);
    ASSERT_EQ(Fonts().size(), 1u);
    ASSERT_NE(TextSprite(), nullptr);
  }

  gfx::RecordingDevice device;
  std::unique_ptr<Renderer> r;
  GBufferPass* pass = nullptr;
};

class RendererPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ThrowOnFatal();
    os::SetBoxesEnabled(false);
  }
  void TearDown() override {
    renderer = nullptr;
    os::SetFatalHandler(nullptr);
  }
  InSampleDir sample_;  // shaders/mrt_deferred.h
};

TEST_F(RendererPartsTest, PartsGoWithTheirRendererWhileItsDeviceExists) {
  Rig a;
  a.MakeParts();
  ASSERT_FALSE(LiveGeometry(a.device).empty());
  ASSERT_GT(a.device.LiveTextures(), 0);
  // As the player ends: the renderer goes while it is still the current one.
  a.r.reset();
  renderer = nullptr;
  EXPECT_EQ(a.device.LiveTextures(), 0) << "targets, stand-in images, mesh textures and font pages";
  const std::set<std::string> left = LiveGeometry(a.device);
  EXPECT_TRUE(left.empty()) << "still made: " << *left.begin();
}

TEST_F(RendererPartsTest, ARendererStartsWithoutThePartsOfAnother) {
  // The one before it: still alive and installed elsewhere (a test that swaps renderers), or
  // gone without being the current one.
  for (bool firstStillAlive : {true, false}) {
    SCOPED_TRACE(firstStillAlive ? "first renderer alive" : "first renderer gone");
    auto a = std::make_unique<Rig>();
    a->MakeParts();
    const GBufferPass* passOfA = a->pass;
    renderer = nullptr;
    if (!firstStillAlive) a.reset();

    Rig b;
    EXPECT_EQ(GBufferPass::Existing(), nullptr);
    EXPECT_EQ(MeshCount(), 0);
    EXPECT_EQ(GetMesh(0), nullptr);
    EXPECT_TRUE(Fonts().empty());
    EXPECT_EQ(TextSprite(), nullptr);
    EXPECT_EQ(CurrentFont(), nullptr);
    // What it makes is its own: the pass draws into this renderer's targets.
    b.MakeParts();
    EXPECT_NE(b.pass, passOfA);
    EXPECT_EQ(b.pass->depthTarget, b.r->FindTexture("rt16b_depth"));
    EXPECT_EQ(b.pass->ambSpecTarget, b.r->FindTexture("rt16b_ambspec"));

    if (firstStillAlive) {
      // Installed again, the first finds its own parts as it left them.
      renderer = a->r.get();
      EXPECT_EQ(GBufferPass::Existing(), passOfA);
      EXPECT_EQ(MeshCount(), 1);
      EXPECT_EQ(Fonts().size(), 1u);
      a.reset();
    }
    renderer = b.r.get();
    EXPECT_EQ(GBufferPass::Existing(), b.pass);
    EXPECT_EQ(MeshCount(), 1);
  }
}

TEST_F(RendererPartsTest, WithoutARendererNothingIsMadeOrKept) {
  renderer = nullptr;
  EXPECT_EQ(GBufferPass::Instance(), nullptr);
  EXPECT_EQ(LoadMesh(kCube), -1);
  EXPECT_EQ(LoadSimpleMesh(kCube), -1);
  EXPECT_EQ(MeshCount(), 0);
  EXPECT_EQ(GetFont(12, false, false, nullptr), nullptr);
  EXPECT_TRUE(Fonts().empty());
  UnloadMeshes();  // nothing to free, and no renderer to reach
  GBufferPass::DestroyInstance();
}

}  // namespace
