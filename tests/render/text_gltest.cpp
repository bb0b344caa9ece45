// Text on the real GL device: where a shadowed debug line lands, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/shell_flags.h"
#include "platform/image/image.h"
#include "render/renderer.h"
#include "render/text.h"
#include "render/text_mesh.h"
#include "support/gl_renderer.h"

namespace {

// Draws text and a text mesh through a GL renderer on an offscreen window, then judges the pixels
// read back. The fixture builds the window and the renderer on it for each test; Picture runs a
// test's drawing and hands back one byte per pixel, which At and Extent read. The debug line is
// checked against a prediction made from a picture of the text alone, the diaeresis by comparing
// extents, and the mesh by a depth-tested plane that hides the faces culling should have removed.
constexpr int kW = 160, kH = 48;
// Also what At returns outside the picture, so a read past an edge counts as background.
constexpr uint8_t kGrey = 96;

class TextGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = OffscreenWindow(64, 64);
    ASSERT_NE(window, nullptr);
    gl = std::make_unique<GlRenderer>(*window, kW, kH, static_cast<float>(kW) / kH, false);
    ASSERT_TRUE(gl->Ok());
    r = &gl->r;
    ResetShellFlags();
  }
  void TearDown() override {
    // The renderer was built on the window, so it goes first; r points into it and is cleared
    // along with it.
    gl.reset();
    r = nullptr;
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
    // The surface holds four bytes per pixel with red first: pixel 5 starts at byte 20. Callers
    // that need other channels ask for the whole copy through rgba.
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
    // The start values are inverted, so a picture with nothing drawn leaves left at 160 and right
    // at -1, which callers can tell by right < left. x1 is exclusive.
    for (int y = 0; y < kH; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(p, x, y) != kGrey) {
          *left = std::min(*left, x), *right = std::max(*right, x);
          *top = std::min(*top, y), *bottom = std::max(*bottom, y);
        }
  }

  std::unique_ptr<os::Window> window;
  std::unique_ptr<GlRenderer> gl;
  Renderer* r = nullptr;
};

TEST_F(TextGlTest, ShadowedLineLandsAtItsPlaceWithABlackShadowOnePixelDownRight) {
  const int x = 20, yOffset = 10;
  const std::string text = "Hjg 42";
  // The text alone, white: its coverage.
  std::vector<uint8_t> alone = Picture([&] {
    // The prediction below holds only if this is the font and position the debug line uses. White
    // on grey turns the red channel into coverage, from 96 for none to 255 for full.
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
      // In the first row and column this reads at -1, where At gives the background and so a
      // shadow coverage of 0.
      double b = (At(alone, px - 1, py - 1) - kGrey) / double(255 - kGrey);
      // With a = 0 and b = 1 this is 0, pure shadow; with a = 0.5 and b = 0 it is 127.5 + 48 =
      // 175.5. The tolerance of 3 absorbs rounding to 8 bits in the pictures.
      double expected = 255.0 * a + (1.0 - a) * (kGrey * (1.0 - b));
      EXPECT_NEAR(At(line, px, py), expected, 3.0) << "at " << px << "," << py;
      covered += a == 1.0;
      shadow += a == 0.0 && b == 1.0 && At(line, px, py) == 0;
    }
  // Two empty pictures would pass the loop above, so these counts prove that text and shadow were
  // really there.
  EXPECT_GT(covered, 20);
  EXPECT_GT(shadow, 3) << "pure black where only the shadow is";
  // Colour and alpha of the vertex tint the glyphs: half-transparent red over grey.
  std::vector<uint8_t> rgbaTint;
  Picture([&] {
    BeginText(GetFont(12, true, false, "Arial"));
    DrawText(text, x, yOffset, 0x80FF0000, 0, 0, 0);
    EndText();
  }, &rgbaTint);
  // Only fully covered pixels are compared, where the blend depends on the vertex alpha alone: red
  // is about (255 + 96) / 2 = 175 and green about 96 / 2 = 48.
  for (int py = 0; py < kH; ++py)
    for (int px = 0; px < kW; ++px)
      if (At(alone, px, py) == 255) {
        size_t i = (static_cast<size_t>(py) * kW + px) * 4;
        EXPECT_NEAR(rgbaTint[i], (255 + kGrey) / 2, 2);
        EXPECT_NEAR(rgbaTint[i + 1], kGrey / 2, 2);
      }
}

TEST_F(TextGlTest, AWithDiaeresisIsOneGlyphAsWideAsItsLetter) {
  // The letter stands alone at x = 10 and again at x = 60 with a bar behind it, so the rightmost
  // drawn column shows how far the letter advanced.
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
  // The first 40 columns hold only the lone letter, so top and bottom are no longer set by the
  // bar.
  Extent(a, &la, &ra, &ta, &ba, 0, 40);
  Extent(umlaut, &lu, &ru, &tu, &bu, 0, 40);
  EXPECT_LT(tu, ta) << "the letter carries its dots";
  EXPECT_EQ(bu, ba);
}

TEST_F(TextGlTest, TextMeshShowsItsFrontFaceWithDirect3DCulling) {
  std::unique_ptr<MeshBuffer> mesh;
  ASSERT_EQ(CreateTextMesh(&mesh, "KOR", 64, nullptr, false, false), gfx::kOk);
  gfx::Device& d = *r->device;
  using namespace gfx;
  // Looking along +z at the text, depth 0..1 for z -1..1: the front face (z = -0.4) lies at
  // depth 0.3, the back face at 0.5. A red plane at z = -0.2 (depth 0.4) drawn afterwards
  // hides only what lies behind it, so the letters stay white exactly when the faces the
  // device keeps are the front faces.
  auto draw = [&](Cull cull, std::vector<uint8_t>* rgba) {
    Picture([&] {
      // Picture clears only the colour. Without clearing depth here, the second picture would be
      // tested against depths left by the first.
      d.Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000, 1.0f, 0);
      d.SetProgram({});
      d.SetRenderState(RenderState::ZEnable, kZTrue);
      d.SetRenderState(RenderState::ZWriteEnable, 1);
      d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::LessEqual));
      d.SetRenderState(RenderState::AlphaBlendEnable, 0);
      d.SetRenderState(RenderState::AlphaTestEnable, 0);
      d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(cull));
      d.SetTexture(0, {});
      d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
      d.SetTextureStageState(0, StageState::ColorArg1, kArgDiffuse);
      d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
      d.SetTextureStageState(0, StageState::AlphaArg1, kArgDiffuse);
      d.SetTransform(TransformType::World, math::MatrixIdentity());
      d.SetTransform(TransformType::View, math::MatrixIdentity());
      d.SetTransform(TransformType::Projection, math::MatrixOrthoOffCenterLH(-0.1f, 2.3f, -0.1f, 0.8f, -1.0f, 1.0f));
      mesh->DrawSubset(0);  // no colour in the mesh: white
      struct V {
        float x, y, z;
        uint32_t color;
      } plane[6] = {{-1, 2, -0.2f, 0xFFFF0000}, {3, 2, -0.2f, 0xFFFF0000}, {-1, -1, -0.2f, 0xFFFF0000},
                    {-1, -1, -0.2f, 0xFFFF0000}, {3, 2, -0.2f, 0xFFFF0000}, {3, -1, -0.2f, 0xFFFF0000}};
      // With culling off the plane is drawn in both pictures, whatever its winding.
      d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
      d.SetFVF(kFvfXyz | kFvfDiffuse);
      d.DrawPrimitiveUP(PrimitiveType::TriangleList, 2, plane, sizeof(V));
    }, rgba);
  };
  auto white = [](const std::vector<uint8_t>& rgba) {
    int n = 0;
    // Green must be full too, since the red plane also has 255 in red.
    for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] == 255 && rgba[i + 1] == 255;
    return n;
  };
  std::vector<uint8_t> ccw, cw;
  draw(Cull::CCW, &ccw);
  image::WritePng(testing::TempDir() + "text_mesh_front.png", kW, kH, ccw.data());
  // Now the back faces at depth 0.5 are kept, and the plane at 0.4 passes the depth test and
  // covers them.
  draw(Cull::CW, &cw);
  EXPECT_GT(white(ccw), 800) << "the default culling keeps the front face in front";
  EXPECT_EQ(white(cw), 0) << "culling the other winding leaves only faces behind the plane";
}

}  // namespace
