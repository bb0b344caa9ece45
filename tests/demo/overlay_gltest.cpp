// The statistics overlay drawn on the real GL device: colours of the lines and labels.
#include <gtest/gtest.h>

#include <fstream>

#include "demo/overlay.h"
#include "demo/timeline_render.h"
#include "layout/config_store.h"
#include "platform/image/image.h"
#include "probe_timeline_fixture.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/text.h"
#include "support/gl_renderer.h"

namespace {

// Draws the statistics overlay on a real GL renderer and judges it by the colours of the pixels
// read back. The fixture makes an offscreen window, a 320x140 renderer on it and a config with
// debug_info on. The test then loads a two-effect timeline, runs the update pass, draws the
// overlay over a grey clear and searches boxes of the picture. Channels are compared by margins,
// not by exact values.
constexpr int kW = 320, kH = 140;

class OverlayGlTest : public ProbeTimelineFixture {
 protected:
  void SetUp() override {
    ProbeTimelineFixture::SetUp();
    window = OffscreenWindow(64, 64);
    ASSERT_NE(window, nullptr);
    gl = std::make_unique<GlRenderer>(*window, kW, kH, static_cast<float>(kW) / kH, false);
    ASSERT_TRUE(gl->Ok());
    r = &gl->r;
    std::ofstream("config.xml") << "<config><debug_info>1</debug_info></config>";
    configStore.ReadConfig(dir.string() + "/", "config.xml");
  }
  void TearDown() override {
    // The renderer was built on the window, so it is destroyed while the window still exists.
    gl.reset();
    r = nullptr;
    window.reset();
    configStore.ReadConfig("", "/nonexistent/config.xml");
    ProbeTimelineFixture::TearDown();
  }
  std::unique_ptr<os::Window> window;
  std::unique_ptr<GlRenderer> gl;
  Renderer* r = nullptr;
};

TEST_F(OverlayGlTest, OnIsGreenOffIsRedAndLinesTakeTheirCategoryColour) {
  RegisterTestEffect("probe_cat0", [] { return std::make_unique<ProbeEffect>(); }, 0);
  std::ofstream("fx/blue.xml") << "<effect type=\"probe_cat0\"><value>1</value></effect>";
  std::ofstream("timeline.txt", std::ios::binary) << "fx=fx/blue.xml\r\nfx=fx/b.xml\r\n";
  ASSERT_TRUE(timeline.Load("timeline.txt"));
  SetKey(GetTrack(*device, "blue.ON", false), {0, 1, 0});
  // Key value 0 switches b off, but its time window is open at 1.0, so it keeps its line.
  SetKey(GetTrack(*device, "b.ON", false), {0, 0, 0});
  timeline.SetTime(1.0f, 0.02f);
  timeline.UpdatePass();
  gfx::Device& d = *r->device;
  // Grey has equal channels, so a box without text gives differences of 0 and fails the colour
  // checks.
  d.Clear(0, nullptr, gfx::kClearTarget, 0xFF404040, 1.0f, 0);
  DrawStatistics(timeline);
  std::vector<uint8_t> px;
  ASSERT_EQ(d.ReadSurface8(d.GetBackBuffer(), &px), gfx::kOk);
  image::WritePng(testing::TempDir() + "overlay_statistics.png", kW, kH, px.data());

  // The brightest pixel of a box of the picture, by channel sum.
  auto brightest = [&](int x0, int y0, int x1, int y1) {
    std::array<int, 3> best{0, 0, 0};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // Four bytes per pixel, rows kW wide: x 5, y 58 is byte (58 * 320 + 5) * 4 = 74260.
        const uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * 4];
        if (p[0] + p[1] + p[2] > best[0] + best[1] + best[2]) best = {p[0], p[1], p[2]};
      }
    return best;
  };
  // Line 4 (y 58..70): "ON" at x 5 and the category-0 line (0xFF9999FF) from x 30.
  auto on = brightest(5, 58, 28, 70);
  EXPECT_GT(on[1], on[0] + 60) << "ON is green";
  auto first = brightest(30, 58, 200, 70);
  EXPECT_GT(first[2], first[0] + 60) << "category 0 is blue";
  // Line 5: "OFF" in red, the category-2 line (0xFFAAFFAA) green.
  auto off = brightest(5, 70, 28, 82);
  EXPECT_GT(off[0], off[1] + 60) << "OFF is red";
  auto second = brightest(30, 70, 200, 82);
  EXPECT_GT(second[1], second[0] + 40);
  // The counters below stay white.
  auto counters = brightest(10, 94, 200, 130);
  EXPECT_GT(counters[0], 240);
  EXPECT_GT(counters[1], 240);
  EXPECT_GT(counters[2], 240);
}

}  // namespace
