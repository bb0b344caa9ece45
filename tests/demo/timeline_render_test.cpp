// The timeline's render pass on the renderer's target pool (recording device).
#include "demo/timeline_render.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/gfx/recording_device.h"
#include "probe_timeline_fixture.h"
#include "render/renderer.h"
#include "support/recording_renderer.h"

namespace {

// Runs whole frames of short timelines on a recording device and checks how the render pass binds,
// clears and swaps targets. Evidence comes from two places: the device's list of calls, and an
// observer that notes, during each Render, which texture a target name stands for. The second is
// needed because a swap after the draw gives the name another texture.
class TimelineRenderTest : public ProbeTimelineFixture {
 protected:
  void TearDown() override {
    // The observer is static and captures this fixture, so it is removed before the fixture dies.
    ProbeEffect::Observer() = nullptr;
    ProbeTimelineFixture::TearDown();
  }
  void Load(const std::string& text) {
    std::ofstream("timeline.txt", std::ios::binary) << text;
    ASSERT_TRUE(timeline.Load("timeline.txt"));
    // All three tracks are switched on, whichever effects the text names.
    for (const char* name : {"a", "b", "c"}) SetKey(GetTrack(*device, std::string(name) + ".ON", false), {0, 1, 0});
  }
  void Frame() {
    timeline.SetTime(1.0f, 0.02f);
    timeline.UpdatePass();
    timeline.RenderPass();
  }
  // The texture of target `name` at the moment each probe rendered.
  void WatchRenders(const std::string& name) {
    ProbeEffect::Observer() = [this, name](const ProbeCall& c) {
      if (c.what != "Render") return;
      TextureEntry* e = r.FindTexture(name);
      drawnInto.push_back(e ? dev.Name(e->texture) : "none");
    };
  }

  // The run's renderer, which the render pass draws on.
  RecordingRenderer rec{640, 360, 16.0f / 9.0f};
  gfx::RecordingDevice& dev = rec.device;
  Renderer& r = rec.r;
  std::vector<std::string> drawnInto;
};

TEST_F(TimelineRenderTest, ClearsBindsAndRestoresPerEntry) {
  Load("fx=fx/a.xml rt16b=scene clear=3\r\nfx=fx/b.xml rt16b=scene clear=4\r\nfx=fx/c.xml\r\n");
  // Drops the calls made while loading, so clears[0] and binds[0] belong to this frame.
  dev.ClearCalls();
  Frame();
  ASSERT_NE(r.FindTexture("rt16b_buffer0"), nullptr) << "the shared scene target always exists";
  std::vector<std::string> clears = dev.CallsStartingWith("Clear(");
  // Entry b adds no clear of its own, as clear=4 sets neither of the bits 1 and 2.
  ASSERT_EQ(clears.size(), 2u) << "the pass's own clear, then entry a's";
  EXPECT_NE(clears[0].find("Clear(0, 3,"), std::string::npos) << clears[0];
  EXPECT_NE(clears[1].find("Clear(0, 3,"), std::string::npos) << clears[1];
  // Both entries bound the one shared target at index 0.
  std::vector<std::string> binds = dev.CallsStartingWith("SetRenderTarget(0");
  TextureEntry* scene = r.FindTexture("scene");
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->useCount, 2);
  EXPECT_EQ(scene->format, gfx::Format::A16B16G16R16F);
  EXPECT_GE(binds.size(), 4u) << "bind and restore for a and b";
  // Binds and restores alternate: 0 binds for a, 1 restores, 2 binds for b.
  EXPECT_EQ(binds[0], binds[2]) << "a and b draw into the same surface";
  EXPECT_EQ(ProbeEffect::CallsOf("fx/c.xml"), (std::vector<std::string>{"Load", "Update", "Render"}));
}

TEST_F(TimelineRenderTest, DoubleBufferedTargetsSwapAfterEachDraw) {
  Load("fx=fx/a.xml rt16b=trail dbuf=true\r\n");
  WatchRenders("trail");
  Frame();
  TextureEntry* cur = r.FindTexture("trail");
  TextureEntry* prev = r.FindTexture("trail_prev");
  ASSERT_NE(cur, nullptr);
  ASSERT_NE(prev, nullptr);
  ASSERT_EQ(drawnInto.size(), 1u);
  EXPECT_EQ(dev.Name(prev->texture), drawnInto[0]) << "what was drawn is found under _prev";
  // Frame one draws into X, and the swap leaves X under _prev and Y under the plain name. Frame
  // two draws into Y and swaps back. The entries stay the same objects and exchange textures, so
  // `cur` and `prev` remain usable.
  Frame();
  ASSERT_EQ(drawnInto.size(), 2u);
  EXPECT_NE(drawnInto[1], drawnInto[0]) << "the next frame draws into the other buffer";
  EXPECT_EQ(dev.Name(prev->texture), drawnInto[1]);
  EXPECT_EQ(dev.Name(cur->texture), drawnInto[0]);
  // Both buffers started black, filled when they were made.
  EXPECT_EQ(dev.CallsStartingWith("ColorFill").size(), 2u);
}

}  // namespace
