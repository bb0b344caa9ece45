// The renderer on a real GL device: device creation from the window and the picture band.
#include <gtest/gtest.h>

#include "render/renderer.h"
#include "support/gl_renderer.h"

// Clears a real back buffer to black, sets the picture band, clears to white and reads the pixels
// back, so the white rows show where the band lies.
TEST(RendererGlTest, PictureBandOfAFullScreenModeOfAnotherShape) {
  auto window = OffscreenWindow(64, 64);
  ASSERT_NE(nullptr, window);
  struct Case {
    int w, h;
    bool windowed;
    // Both ends are inclusive: 1280 wide at 16:9 is 720 rows, (1024 - 720) / 2 = 152 is the first
    // and 152 + 720 - 1 = 871 the last.
    int first, last;  // rows of the band
  } cases[] = {{1280, 1024, false, 152, 871}, {1280, 720, true, 0, 719}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Renderer r(c.w, c.h, static_cast<float>(c.w) / c.h, nullptr, c.windowed);
    ASSERT_EQ(0, r.InitDevice(window.get()));
    ASSERT_NE(nullptr, r.device);
    gfx::Device& d = *r.device;
    d.Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    r.SetDefaultRenderStates();
    r.SetPictureBand();
    // This clear must come after the band is set, since the viewport confines it.
    d.Clear(0, nullptr, gfx::kClearTarget, 0xFFFFFFFF, 1.0f, 0);
    std::vector<uint8_t> px;
    ASSERT_EQ(gfx::kOk, d.ReadSurface8(d.GetBackBuffer(), &px));
    auto red = [&](int y) { return px[(static_cast<size_t>(y) * c.w + c.w / 2) * 4]; };
    if (c.first > 0) {
      EXPECT_EQ(0, red(c.first - 1));
    }
    EXPECT_EQ(255, red(c.first));
    EXPECT_EQ(255, red(c.last));
    // A band that reaches the last row has no row below to read.
    if (c.last + 1 < c.h) {
      EXPECT_EQ(0, red(c.last + 1));
    }
    EXPECT_EQ(0, r.BeginFrame(nullptr));
    r.EndFrame();
  }
}
