// The render-target pool against the recording device.
#include <gtest/gtest.h>

#include "platform/gfx/recording_device.h"
#include "platform/os/debug.h"
#include "render/renderer.h"

using gfx::Format;
using gfx::RecordingDevice;

namespace {

// Runs a Renderer on a recording device and checks how it pools render targets: requests are
// shared by name, bound and restored, released, and dropped on a lost device or a new render size.
// The tests read results from three places: the entry fields, the device's call list, and the
// debug lines caught by the sink. Tests that compare call lists clear them first, because creating
// targets also records calls. The size tests at the end build their own device and renderer for
// each case.
class RenderTargetsTest : public ::testing::Test {
 protected:
  // The renderer takes &dev, so dev must stay declared before r. The sink is set in the body, once
  // debug has been constructed.
  RenderTargetsTest() : r(640, 360, 16.0f / 9.0f, &dev, true) {
    os::SetDebugSink([this](std::string_view l) { debug.emplace_back(l); });
  }
  // The sink captures this and writes to debug, which is the first member destroyed. Clearing it
  // here keeps messages sent while r and dev are torn down from reaching a dead vector.
  ~RenderTargetsTest() override { os::SetDebugSink({}); }
  RecordingDevice dev;
  Renderer r;
  std::vector<std::string> debug;
};

// While the entry has its texture, the name alone decides: the second request's size, depth flag
// and format are ignored, and it only adds a use.
TEST_F(RenderTargetsTest, OneNameIsOneTargetWhateverTheLaterRequestsSay) {
  TextureEntry* a = r.CreateRenderTarget(640, 360, "rt16b_buffer0", false, Format::A16B16G16R16F);
  TextureEntry* b = r.CreateRenderTarget(320, 180, "rt16b_buffer0", true, Format::A32B32G32R32F);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(2, a->useCount);
  EXPECT_EQ(640, a->width);
  EXPECT_FALSE(a->hasDepth);
  EXPECT_EQ(Format::A16B16G16R16F, dev.GetTextureDesc(a->texture).format);
  EXPECT_EQ(1u, dev.CallsStartingWith("CreateTexture").size());
  EXPECT_EQ(1u, r.renderTargets.size());
  // An empty name never shares.
  TextureEntry* c = r.CreateRenderTarget(8, 8, "", false, Format::R32F);
  TextureEntry* d = r.CreateRenderTarget(8, 8, "", false, Format::R32F);
  EXPECT_NE(c, d);
  EXPECT_EQ(3u, r.renderTargets.size());
}

// Targets match in any letter case, while loaded textures need the exact name.
TEST_F(RenderTargetsTest, FindIgnoresCaseOnlyAmongTargets) {
  TextureEntry* t = r.CreateRenderTarget(64, 64, "rt16b_buffer0", false, Format::A16B16G16R16F);
  EXPECT_EQ(t, r.FindTexture("RT16B_BUFFER0"));
  TextureEntry* img = new TextureEntry();
  img->name = "Images/Logo.png";
  r.textures.emplace_back(img);
  // The index holds the entry's position in r.textures, so 0 is right only while the entry just
  // added is the first.
  r.textureIndex[img->name] = 0;
  EXPECT_EQ(img, r.FindTexture("Images/Logo.png"));
  EXPECT_EQ(nullptr, r.FindTexture("images/logo.png"));
  EXPECT_EQ(nullptr, r.FindTexture("rt16b_buffer1"));
}

TEST_F(RenderTargetsTest, OnlyTheCreatingRequestSeesFresh) {
  TextureEntry* byEffect = r.CreateRenderTarget(64, 64, "rt16b_glow", false, Format::A16B16G16R16F);
  // Both requests return the same entry, so the flag has to be read before the next request clears
  // it.
  EXPECT_TRUE(byEffect->fresh);
  TextureEntry* byTimeline = r.CreateRenderTarget(64, 64, "rt16b_glow", false, Format::A16B16G16R16F);
  EXPECT_FALSE(byTimeline->fresh);
  // After a loss the next request recreates the texture in the same entry, fresh again.
  r.OnLostDevice(nullptr);
  // A loss drops the texture but keeps the entry, so pointers held by callers stay valid.
  EXPECT_FALSE(byEffect->texture);
  TextureEntry* again = r.CreateRenderTarget(64, 64, "rt16b_glow", false, Format::A16B16G16R16F);
  EXPECT_EQ(byEffect, again);
  EXPECT_TRUE(again->texture);
  EXPECT_TRUE(again->fresh);
  EXPECT_EQ(1u, r.renderTargets.size());
}

TEST_F(RenderTargetsTest, FailedCreationKeepsNothingAndReports) {
  dev.FailNext("CreateTexture", 1, gfx::kErrOutOfVideoMemory);
  EXPECT_EQ(nullptr, r.CreateRenderTarget(64, 64, "rt32b_big", true, Format::A32B32G32R32F));
  EXPECT_EQ(nullptr, r.FindTexture("rt32b_big"));
  EXPECT_TRUE(r.renderTargets.empty());
  // The request asked for depth too, so this shows that no depth surface outlives the failed
  // colour texture.
  EXPECT_EQ(0, dev.LiveDepthSurfaces());
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ("D3D ERROR " + std::to_string(gfx::kErrOutOfVideoMemory) + " msg:RT CreateTexture failed id:rt32b_big\n",
            debug[0]);
  // A failed depth surface leaves a usable colour target.
  dev.FailNext("CreateDepthStencilSurface");
  TextureEntry* t = r.CreateRenderTarget(64, 64, "rt16b_depthless", true, Format::A16B16G16R16F);
  ASSERT_NE(nullptr, t);
  EXPECT_FALSE(t->depthSurface);
  EXPECT_NE(std::string::npos, debug.back().find("msg:RT CreateDepthStencilSurface failed id:rt16b_depthless"));
}

// Restoring uses two pieces of state left by binding: the highest slot used, and the device's
// depth surface saved when a target brings its own.
TEST_F(RenderTargetsTest, RestoreUnbindsTheExtraTargetsAndTheOwnDepth) {
  TextureEntry* a = r.CreateRenderTarget(64, 64, "a", false, Format::A16B16G16R16F);
  TextureEntry* b = r.CreateRenderTarget(64, 64, "b", true, Format::A16B16G16R16F);
  TextureEntry* c = r.CreateRenderTarget(64, 64, "c", false, Format::R32F);
  dev.ClearCalls();
  r.SetRenderTarget(a, 0);
  r.SetRenderTarget(b, 1);
  r.SetRenderTarget(c, 2);
  EXPECT_EQ(2, r.highestTargetIndex);
  // A target's own depth surface is bound even when the target goes to slot 1 rather than slot 0.
  EXPECT_EQ(b->depthSurface, dev.GetDepthStencilSurface());
  dev.ClearCalls();
  r.RestoreBackBuffer();
  EXPECT_EQ((std::vector<std::string>{"SetRenderTarget(0, backbuffer)", "SetRenderTarget(1, null)",
                                      "SetRenderTarget(2, null)", "SetDepthStencilSurface(autodepth)"}),
            dev.Calls());
  EXPECT_EQ(0, r.highestTargetIndex);
  EXPECT_FALSE(r.savedDepthStencil);
  EXPECT_FALSE(a->surface);
  // Nothing to restore for the depth surface now.
  dev.ClearCalls();
  r.RestoreBackBuffer();
  // With the highest slot back at 0 and no saved depth, only slot 0 is set again.
  EXPECT_EQ(std::vector<std::string>{"SetRenderTarget(0, backbuffer)"}, dev.Calls());
}

TEST_F(RenderTargetsTest, FailedBindAndRestoreCallsAreReportedWithoutAnEntryName) {
  TextureEntry* t = r.CreateRenderTarget(64, 64, "rt16b_named", true, Format::A16B16G16R16F);
  const std::string code = std::to_string(gfx::kErrInvalidCall);
  struct Case {
    const char* failing;
    bool restore;  // fail inside RestoreBackBuffer instead of SetRenderTarget
    const char* line;
  } cases[] = {
      {"SetRenderTarget", false, "msg:SetRenderTarget failed id:\n"},
      {"SetDepthStencilSurface", false, "msg:SetDepthStencilSurface failed id:\n"},
      {"SetRenderTarget", true, "msg:SetRenderTarget failed id:\n"},
      {"SetDepthStencilSurface", true, "msg:SetDepthStencilSurface failed id:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.failing << " restore " << c.restore);
    debug.clear();
    if (!c.restore) dev.FailNext(c.failing, 1, gfx::kErrInvalidCall);
    // The result is 0 even when the device call fails, so the debug line is the only sign of the
    // failure.
    EXPECT_EQ(0, r.SetRenderTarget(t, 1));
    // The failure is armed after the bind; armed earlier, the bind would use it up.
    if (c.restore) dev.FailNext(c.failing, 1, gfx::kErrInvalidCall);
    r.RestoreBackBuffer();
    ASSERT_EQ(1u, debug.size());
    EXPECT_EQ("D3D ERROR " + code + " " + c.line, debug[0]);
    // Disarms the failure so that the next restore brings the device back to its usual state for
    // the next case.
    dev.FailNext(c.failing, 0);
    r.RestoreBackBuffer();
  }
}

// The second bind must not save a's depth surface over the device's own, or the restore would bind
// a's.
TEST_F(RenderTargetsTest, TwoOwnDepthBindsStillRestoreTheDevicesDepth) {
  TextureEntry* a = r.CreateRenderTarget(64, 64, "a", true, Format::A16B16G16R16F);
  TextureEntry* b = r.CreateRenderTarget(64, 64, "b", true, Format::A16B16G16R16F);
  r.SetRenderTarget(a, 0);
  r.SetRenderTarget(b, 0);
  r.RestoreBackBuffer();
  EXPECT_EQ("autodepth", dev.Name(dev.GetDepthStencilSurface()));
}

TEST_F(RenderTargetsTest, BindingAndFillingALostTargetAreSkippedWithAReport) {
  TextureEntry* t = r.CreateRenderTarget(64, 64, "rt16b_lost", false, Format::A16B16G16R16F);
  r.OnLostDevice(nullptr);
  dev.ClearCalls();
  // A bind skipped for want of a texture also returns 0, so callers can't tell it from a success.
  EXPECT_EQ(0, r.SetRenderTarget(t, 0));
  r.FillRenderTarget(t, 0);
  EXPECT_TRUE(dev.CallsStartingWith("SetRenderTarget").empty());
  EXPECT_TRUE(dev.CallsStartingWith("ColorFill").empty());
  EXPECT_EQ(2u, debug.size());
  EXPECT_NE(std::string::npos, debug[0].find("msg:RT GetSurfaceLevel failed id:rt16b_lost"));
}

TEST_F(RenderTargetsTest, FillAndTextureBinding) {
  TextureEntry* t = r.CreateRenderTarget(64, 64, "rt16b_x", false, Format::A16B16G16R16F);
  dev.ClearCalls();
  r.FillRenderTarget(t, 0xFF102030);
  EXPECT_EQ(std::vector<std::string>{"ColorFill(" + dev.Name(t->texture) + ", 0xFF102030)"}, dev.Calls());
  EXPECT_EQ(0, r.SetTexture(t, 3));
  EXPECT_EQ(t->texture, dev.GetTexture(3));
  dev.ClearCalls();
  // Null is refused with -1 and leaves the stage alone, so stage 3 keeps the texture bound before.
  EXPECT_EQ(-1, r.SetTexture(nullptr, 3));
  EXPECT_TRUE(dev.Calls().empty());
  EXPECT_EQ(t->texture, dev.GetTexture(3));
}

TEST_F(RenderTargetsTest, ReleaseDropsUsesAndKeepsTheOrderOfTheRest) {
  TextureEntry* a = r.CreateRenderTarget(8, 8, "a", false, Format::R32F);
  TextureEntry* b = r.CreateRenderTarget(8, 8, "b", false, Format::R32F);
  TextureEntry* c = r.CreateDynamicTexture(8, 8, "c", Format::A8R8G8B8);
  EXPECT_EQ(gfx::kUsageDynamic, c->usage);
  EXPECT_EQ(gfx::Pool::Default, c->pool);
  r.CreateRenderTarget(8, 8, "b", false, Format::R32F);
  // ReleaseTexture nulls the pointer it is given when the last use goes, so a copy is passed and b
  // keeps the address for comparison.
  TextureEntry* held = b;
  r.ReleaseTexture(held);
  EXPECT_EQ(b, held);  // one use left
  EXPECT_EQ(1, b->useCount);
  // b was requested twice, so its uses go 2, 1, 0. This release removes the entry, and b must not
  // be dereferenced afterwards.
  r.ReleaseTexture(held);
  EXPECT_EQ(nullptr, held);
  ASSERT_EQ(2u, r.renderTargets.size());
  EXPECT_EQ(a, r.renderTargets[0].get());
  EXPECT_EQ(c, r.renderTargets[1].get());
  TextureEntry* none = nullptr;
  r.ReleaseTexture(none);  // no-op
  EXPECT_EQ(2u, r.renderTargets.size());
}

// A render-size change drops the textures of targets whose size came from the renderer's (its
// side divided by 1 up to 1024, each side at least 1 pixel); they come back at the new size on
// their next request (tests/render/render_scale_gltest). A target of a size of its own, and a dynamic texture, keep theirs.
TEST(RenderTargetSizes, ARenderSizeChangeDropsTheTargetsSizedFromTheRenderersDownTo1Over1024) {
  // A target is dropped when one divisor gives both its sides. For 640x360, 3 gives 213x120; for
  // 100x7 none fits, since 640 / 6 is 106 and 640 / 7 is 91. For 2000x10, 1000 gives 2 and 0, and
  // the 0 is raised to 1.
  struct Case {
    int width, height;            // the renderer's size before the change
    int targetWidth, targetHeight;
    bool dropped;
  } cases[] = {
      {640, 360, 640, 360, true},     // the full size
      {640, 360, 320, 180, true},     // a half
      {640, 360, 213, 120, true},     // a third, rounded down
      {640, 360, 100, 7, false},      // a size of its own
      {640, 360, 360, 640, false},    // the sides swapped
      {2000, 10, 2, 1, true},         // 1/1000, the short side held at 1 pixel
      {2047, 1152, 1, 1, true},       // first reached at 1/1024
      {4096, 4096, 4, 4, true},       // 1/1024
      {4096, 4096, 3, 3, false},      // 1/1365: beyond the deepest chain
      {4096, 4096, 1, 1, false},      // 1/4096
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " target " << c.targetWidth << "x"
                                      << c.targetHeight);
    RecordingDevice dev;
    Renderer r(c.width, c.height, 16.0f / 9.0f, &dev, true);
    TextureEntry* target = r.CreateRenderTarget(c.targetWidth, c.targetHeight, "t", true, Format::A8R8G8B8);
    // It has the same size as the target, so only its kind can spare it.
    TextureEntry* dynamic = r.CreateDynamicTexture(c.targetWidth, c.targetHeight, "d", Format::A8R8G8B8);
    ASSERT_TRUE(target && target->texture && dynamic && dynamic->texture);
    const gfx::TextureHandle before = target->texture;
    // The match is against the old size: 640x360 becomes 320x181, which no longer yields 320x180,
    // yet that target is dropped as half of the old size.
    ASSERT_TRUE(r.SetRenderSize(c.width / 2, c.height / 2 + 1));
    EXPECT_EQ(!target->texture, c.dropped);
    EXPECT_EQ(!target->depthSurface, c.dropped) << "its own depth surface goes with it";
    EXPECT_TRUE(dynamic->texture);
    if (!c.dropped) {
      // An unchanged handle shows the texture was kept, not remade.
      EXPECT_EQ(target->texture, before);
    }
  }
}

}  // namespace
