// A render scale on the real GL device: the back buffer and every target sized from the
// renderer follow the new size, targets of their own size keep theirs (and their pictures),
// and Present stretches the smaller picture over the whole window.
#include <epoxy/gl.h>

#include "gl_renderer_fixture.h"
#include "render/render_scale.h"

namespace {

class RenderScaleGlTest : public GlRendererTest {
 protected:
  uint32_t Width(TextureEntry* e) { return r->device->GetTextureDesc(e->texture).width; }
  uint32_t Height(TextureEntry* e) { return r->device->GetTextureDesc(e->texture).height; }
};

TEST_F(RenderScaleGlTest, TargetsSizedFromTheRendererFollowItAndOthersKeepTheirPictures) {
  auto request = [&](const char* name, int w, int h) {
    return r->CreateRenderTarget(w, h, name, true, gfx::Format::A8R8G8B8);
  };
  // As the effects ask every frame: the full size, a half and an odd divisor, and a
  // simulation target of a size of its own.
  TextureEntry* full = request("full", r->width, r->height);
  TextureEntry* half = request("half", r->width / 2, r->height / 2);
  TextureEntry* third = request("third", r->width / 3, r->height / 3);
  TextureEntry* own = request("own", 100, 7);
  ASSERT_TRUE(full && half && third && own);
  r->FillRenderTarget(own, 0xFF336699);
  const gfx::TextureHandle ownTexture = own->texture;

  const int w = ScaledSide(kSize, 0.5f), h = ScaledSide(kSize, 0.5f);
  ASSERT_TRUE(r->SetRenderSize(w, h));
  EXPECT_EQ(r->width, 32);
  EXPECT_EQ(r->height, 32);
  uint32_t bw = 0, bh = 0;
  r->device->GetSurfaceSize(r->device->GetBackBuffer(), &bw, &bh);
  EXPECT_EQ(bw, 32u);
  EXPECT_EQ(bh, 32u);
  EXPECT_EQ(r->device->GetPresentParameters().backBufferWidth, 32u);

  // The next requests (the same entries) make the textures at the new sizes.
  EXPECT_EQ(request("full", r->width, r->height), full);
  EXPECT_EQ(request("half", r->width / 2, r->height / 2), half);
  EXPECT_EQ(request("third", r->width / 3, r->height / 3), third);
  EXPECT_EQ(request("own", 100, 7), own);
  EXPECT_EQ(Width(full), 32u);
  EXPECT_EQ(Height(full), 32u);
  EXPECT_EQ(Width(half), 16u);
  EXPECT_EQ(Width(third), 10u);
  EXPECT_TRUE(full->fresh) << "a remade target starts as a new one";
  EXPECT_EQ(own->texture, ownTexture);
  std::vector<uint8_t> px;
  ASSERT_EQ(r->device->ReadSurface8(r->device->GetSurfaceLevel(own->texture), &px), gfx::kOk);
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[2], 0x99);
  // Its own depth surface went with it and came back at the new size.
  uint32_t dw = 0, dh = 0;
  r->device->GetSurfaceSize(full->depthSurface, &dw, &dh);
  EXPECT_EQ(dw, 32u);

  // Back to the window's size, and a size the device refuses changes nothing.
  ASSERT_TRUE(r->SetRenderSize(kSize, kSize));
  EXPECT_EQ(request("full", r->width, r->height), full);
  EXPECT_EQ(Width(full), 64u);
  EXPECT_FALSE(r->SetRenderSize(100000, 4));
  EXPECT_EQ(r->width, kSize);
}

TEST_F(RenderScaleGlTest, PresentStretchesTheSmallerPictureLinearlyOverTheWindow) {
  ASSERT_TRUE(r->SetRenderSize(16, 16));
  gfx::Device& d = *r->device;
  // Left half black, right half white, in the 16 x 16 back buffer.
  d.Clear(0, nullptr, gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
  gfx::Rect right{8, 0, 16, 16};
  d.ColorFill(d.GetBackBuffer(), &right, 0xFFFFFFFFu);
  ASSERT_EQ(r->BeginFrame(nullptr), 0);
  r->EndFrame();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  std::vector<uint8_t> row(kSize * 4);
  glReadPixels(0, kSize / 2, kSize, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  // The whole window is covered: black at the left edge, white at the right, and a
  // filtered ramp (not a hard step) where the halves meet.
  EXPECT_LT(row[0], 10);
  EXPECT_LT(row[26 * 4], 10);
  EXPECT_GT(row[(kSize - 1) * 4], 245);
  EXPECT_GT(row[38 * 4], 245);
  int greys = 0;
  for (int x = 0; x < kSize; ++x) greys += row[x * 4] > 10 && row[x * 4] < 245;
  EXPECT_GE(greys, 2);
  EXPECT_LE(greys, 8);
}

TEST_F(RenderScaleGlTest, AReadBackIsStretchedToTheAskedSizeAndKeepsRowsTopFirst) {
  ASSERT_TRUE(r->SetRenderSize(32, 32));
  gfx::Device& d = *r->device;
  // Top half red, bottom half blue.
  d.Clear(0, nullptr, gfx::kClearTarget, 0xFF0000FFu, 1.0f, 0);
  gfx::Rect top{0, 0, 32, 16};
  d.ColorFill(d.GetBackBuffer(), &top, 0xFFFF0000u);
  uint32_t same = 0, stretched = 0;
  ASSERT_EQ(d.StartReadBack(d.GetBackBuffer(), 32, 32, &same), gfx::kOk);
  ASSERT_EQ(d.StartReadBack(d.GetBackBuffer(), 64, 64, &stretched), gfx::kOk);
  // Drawing on after the copies started does not reach them.
  d.Clear(0, nullptr, gfx::kClearTarget, 0xFF00FF00u, 1.0f, 0);
  std::vector<uint8_t> big, small;
  // Finished in the other order than started.
  ASSERT_EQ(d.FinishReadBack(stretched, &big), gfx::kOk);
  ASSERT_EQ(d.FinishReadBack(same, &small), gfx::kOk);
  ASSERT_EQ(big.size(), 64u * 64u * 4u);
  ASSERT_EQ(small.size(), 32u * 32u * 4u);
  auto at = [](const std::vector<uint8_t>& px, int width, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(small, 32, 5, 2), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(small, 32, 5, 30), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(at(big, 64, 50, 3), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(big, 64, 50, 60), (std::vector<int>{0, 0, 255}));
  // A used ticket is gone, and a depth surface cannot be read.
  EXPECT_NE(d.FinishReadBack(same, &small), gfx::kOk);
  uint32_t t = 0;
  EXPECT_NE(d.StartReadBack(d.GetDepthStencilSurface(), 32, 32, &t), gfx::kOk);
}

}  // namespace
