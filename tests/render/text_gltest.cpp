// Text on the real GL device: where a shadowed debug line lands, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/shell_flags.h"
#include "platform/image/image.h"
#include "platform/os/window.h"
#include "render/renderer.h"
#include "render/text.h"

namespace {

constexpr int kW = 160, kH = 48;
constexpr uint8_t kGrey = 96;

class TextGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::InitVideo(true));
    os::WindowDesc desc;
    desc.width = 64;
    desc.height = 64;
    window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    r = std::make_unique<Renderer>(kW, kH, static_cast<float>(kW) / kH, nullptr, true);
    ASSERT_EQ(r->InitDevice(window.get()), 0);
    renderer = r.get();
    ResetShellFlags();
  }
  void TearDown() override {
    renderer = nullptr;
    r.reset();
    window.reset();
  }
  // Clears to grey, draws, and reads the red channel of the back buffer.
  template <typename F>
  std::vector<uint8_t> Picture(F draw, std::vector<uint8_t>* rgba = nullptr) {
    gfx::Device& d = *r->device;
    d.Clear(0, nullptr, gfx::kClearTarget, gfx::ColorArgb(255, kGrey, kGrey, kGrey), 1.0f, 0);
    draw();
    std::vector<uint8_t> px;
    EXPECT_EQ(d.ReadSurface8(d.GetBackBuffer(), &px), gfx::kOk);
    if (rgba) *rgba = px;
    std::vector<uint8_t> red(static_cast<size_t>(kW) * kH);
    for (size_t i = 0; i < red.size(); ++i) red[i] = px[i * 4];
    return red;
  }
  static uint8_t At(const std::vector<uint8_t>& p, int x, int y) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return kGrey;
    return p[static_cast<size_t>(y) * kW + x];
  }
  // Columns and rows that differ from the background.
  static void Extent(const std::vector<uint8_t>& p, int* left, int* right, int* top, int* bottom, int x0 = 0,
                     int x1 = kW) {
    *left = kW, *right = -1, *top = kH, *bottom = -1;
    for (int y = 0; y < kH; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(p, x, y) != kGrey) {
          *left = std::min(*left, x), *right = std::max(*right, x);
          *top = std::min(*top, y), *bottom = std::max(*bottom, y);
        }
  }

  std::unique_ptr<os::Window> window;
  std::unique_ptr<Renderer> r;
};

TEST_F(TextGlTest, ShadowedLineLandsAtItsPlaceWithABlackShadowOnePixelDownRight) {
  const int x = 20, yOffset = 10;
  const std::string text = "Hjg 42";
  // The text alone, white: its coverage.
  std::vector<uint8_t> alone = Picture([&] {
    BeginText(GetFont(12, true, false, "Arial"));
    DrawText(text, x, yOffset, 0xFFFFFFFF, 0, 0, 0);
    EndText();
  });
  int left, right, top, bottom;
  Extent(alone, &left, &right, &top, &bottom);
  ASSERT_GE(right, left) << "something was drawn";
  EXPECT_GE(left, x);
  EXPECT_LE(left, x + 2) << "the H starts at the left of the rectangle";
  EXPECT_GE(top, yOffset);
  EXPECT_LE(top, yOffset + 3) << "cap height below a 12-pixel cell's top";
  EXPECT_LE(bottom, yOffset + 12) << "descenders stay in the cell";

  std::vector<uint8_t> rgba;
  std::vector<uint8_t> line = Picture([&] { ASSERT_TRUE(DrawDebugInfo(text, 0, 0xFFFFFFFF, false, x, yOffset, 2)); },
                                      &rgba);
  image::WritePng(testing::TempDir() + "text_debug_line.png", kW, kH, rgba.data());
  // Every pixel is the text's coverage over its shadow's, which is the same coverage one
  // pixel up and to the left, in black, over the background.
  int covered = 0, shadow = 0;
  for (int py = 0; py < kH; ++py)
    for (int px = 0; px < kW; ++px) {
      double a = (At(alone, px, py) - kGrey) / double(255 - kGrey);
      double b = (At(alone, px - 1, py - 1) - kGrey) / double(255 - kGrey);
      double expected = 255.0 * a + (1.0 - a) * (kGrey * (1.0 - b));
      EXPECT_NEAR(At(line, px, py), expected, 3.0) << "at " << px << "," << py;
      covered += a == 1.0;
      shadow += a == 0.0 && b == 1.0 && At(line, px, py) == 0;
    }
  EXPECT_GT(covered, 20);
  EXPECT_GT(shadow, 3) << "pure black where only the shadow is";
  // Colour and alpha of the vertex tint the glyphs: half-transparent red over grey.
  std::vector<uint8_t> rgbaTint;
  Picture([&] {
    BeginText(GetFont(12, true, false, "Arial"));
    DrawText(text, x, yOffset, 0x80FF0000, 0, 0, 0);
    EndText();
  }, &rgbaTint);
  for (int py = 0; py < kH; ++py)
    for (int px = 0; px < kW; ++px)
      if (At(alone, px, py) == 255) {
        size_t i = (static_cast<size_t>(py) * kW + px) * 4;
        EXPECT_NEAR(rgbaTint[i], (255 + kGrey) / 2, 2);
        EXPECT_NEAR(rgbaTint[i + 1], kGrey / 2, 2);
      }
}

TEST_F(TextGlTest, AWithDiaeresisIsOneGlyphAsWideAsItsLetter) {
  auto draw = [&](const char* s) {
    return Picture([&] {
      BeginText(GetFont(12, true, false, "Arial"));
      DrawText(s, 10, 10, 0xFFFFFFFF, 0, 0, 0);
      DrawText(std::string(s) + "|", 60, 10, 0xFFFFFFFF, 0, 0, 0);
      EndText();
    });
  };
  std::vector<uint8_t> a = draw("a"), umlaut = draw("\xC3\xA4");
  int la, ra, ta, ba, lu, ru, tu, bu;
  Extent(a, &la, &ra, &ta, &ba);
  Extent(umlaut, &lu, &ru, &tu, &bu);
  EXPECT_EQ(ru, ra) << "the bar after it stands where it stands after an a: one advance";
  EXPECT_EQ(lu, la);
  Extent(a, &la, &ra, &ta, &ba, 0, 40);
  Extent(umlaut, &lu, &ru, &tu, &bu, 0, 40);
  EXPECT_LT(tu, ta) << "the letter carries its dots";
  EXPECT_EQ(bu, ba);
}

}  // namespace
