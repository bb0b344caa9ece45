/*
 * Builds one hidden window and GL device on first use and hands the same pair to every later
 * caller, so tests share device state and must put it back between runs. The helpers create
 * textures on that device, build vertex lists for quads, and read surfaces back as floats that are
 * indexed by pixel. ResetStates gives the known starting point; a test then binds a target, draws
 * a quad and compares the pixels it reads.
 */
#include "gl_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/os/window.h"

namespace gfxtest {

namespace {
struct Context {
  std::unique_ptr<os::Window> window;
  std::unique_ptr<gfx::GlDevice> device;
};

Context& Get() {
  // The static initialiser runs once, at the first call. The context is never deleted, so neither
  // window nor device is torn down during static destruction at exit. Failures abort because
  // callers get plain references and have no way to receive an error.
  static Context* ctx = [] {
    auto* c = new Context();
    if (!os::InitVideo(true)) std::abort();
    os::WindowDesc desc;
    desc.width = 64;
    desc.height = 64;
    c->window = os::Window::Create(desc);
    if (!c->window) std::abort();
    gfx::PresentParameters pp;
    std::string error;
    c->device = gfx::GlDevice::Create(*c->window, pp, &error);
    if (!c->device) {
      fprintf(stderr, "GlDevice: %s\n", error.c_str());
      std::abort();
    }
    return c;
  }();
  return *ctx;
}
}  // namespace

gfx::GlDevice& Dev() { return *Get().device; }
os::Window& TestWindow() { return *Get().window; }

gfx::TextureHandle MakeTarget(uint32_t w, uint32_t h, gfx::Format f) {
  gfx::TextureDesc d;
  d.width = w;
  d.height = h;
  d.format = f;
  d.usage = gfx::kUsageRenderTarget;
  d.pool = gfx::Pool::Default;
  gfx::TextureHandle t;
  // ASSERT_EQ needs a function returning void, so a failure is recorded here and the test carries
  // on with whatever handle it has.
  EXPECT_EQ(gfx::kOk, Dev().CreateTexture(d, &t));
  return t;
}

gfx::TextureHandle MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
  gfx::TextureDesc d;
  d.width = w;
  d.height = h;
  gfx::TextureHandle t;
  EXPECT_EQ(gfx::kOk, Dev().CreateTexture(d, &t));
  gfx::LockedRect lr;
  EXPECT_EQ(gfx::kOk, Dev().LockRect(t, 0, &lr, 0));
  // Rows are copied one by one because the pitch may exceed w * 4 bytes. With w = 4, row 2 starts
  // at argb[8] and takes 16 bytes. The vector must hold at least w * h texels, as its size is not
  // checked.
  if (lr.bits)
    for (uint32_t y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, &argb[y * w], w * 4);
  EXPECT_EQ(gfx::kOk, Dev().UnlockRect(t, 0));
  return t;
}

std::vector<Vertex> FullScreenQuad(float z, uint32_t color) {
  Vertex tl{-1, 1, z, color, 0, 0}, tr{1, 1, z, color, 1, 0}, bl{-1, -1, z, color, 0, 1}, br{1, -1, z, color, 1, 1};
  return {tl, tr, bl, bl, tr, br};  // both triangles clockwise on screen
}

// States not listed here, such as StencilRef, TextureFactor or MaxMipLevel, keep their last value,
// so a test relying on them must set them itself.
void ResetStates() {
  using namespace gfx;
  gfx::Device& d = Dev();
  d.SetProgram({});
  for (auto t : {TransformType::World, TransformType::View, TransformType::Projection}) d.SetTransform(t, {});
  d.SetRenderState(RenderState::AlphaBlendEnable, 0);
  d.SetRenderState(RenderState::ZEnable, kZFalse);
  d.SetRenderState(RenderState::ZWriteEnable, 0);
  d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::Always));
  d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  d.SetRenderState(RenderState::AlphaTestEnable, 0);
  d.SetRenderState(RenderState::ScissorTestEnable, 0);
  d.SetRenderState(RenderState::SrgbWriteEnable, 0);
  d.SetRenderState(RenderState::StencilEnable, 0);
  d.SetRenderState(RenderState::ColorWriteEnable, 0xF);
  d.SetRenderState(RenderState::FillMode, static_cast<uint32_t>(Fill::Solid));
  d.SetRenderState(RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add));
  d.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::One));
  d.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::Zero));
  d.SetRenderState(RenderState::BlendFactor, 0xFFFFFFFFu);
  for (int s = 1; s < 4; ++s) {
    d.SetTextureStageState(s, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
    d.SetTextureStageState(s, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Disable));
  }
  // SelectArg1 ignores the second argument, so a test switches to vertex colour by changing only
  // ColorArg1 and AlphaArg1.
  d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  d.SetTextureStageState(0, StageState::ColorArg1, kArgTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, kArgDiffuse);
  d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgTexture);
  d.SetTextureStageState(0, StageState::AlphaArg2, kArgDiffuse);
  for (int s = 0; s < 4; ++s) {
    d.SetSamplerState(s, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Point));
    d.SetSamplerState(s, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
    d.SetSamplerState(s, SamplerState::MipFilter, static_cast<uint32_t>(Filter::None));
    d.SetSamplerState(s, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
    d.SetSamplerState(s, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
    d.SetSamplerState(s, SamplerState::SrgbTexture, 0);
    // Unbinding here lets the fixture destroy its textures after the reset while none is still
    // bound to these stages.
    d.SetTexture(s, {});
  }
  for (int i = 1; i < kMaxRenderTargets; ++i) d.SetRenderTarget(i, {});
  // Setting target 0 also returns the viewport and scissor rectangle to the whole target.
  d.SetRenderTarget(0, d.GetBackBuffer());
  d.SetFVF(kVertexFvf);
}

Pixel At(const std::vector<float>& px, uint32_t width, uint32_t x, uint32_t y) {
  // Four floats per pixel, rows packed: (1, 2) at width 4 starts at 36. Coordinates are not
  // range-checked.
  size_t i = (static_cast<size_t>(y) * width + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

std::vector<Vertex> PixelQuad(float l, float t, float r, float b, uint32_t w, uint32_t h, uint32_t color, float u0,
                              float v0, float u1, float v1) {
  auto x = [&](float px) { return px / w * 2.0f - 1.0f; };
  // Clip space points up while pixel rows run down, hence the flip: at h = 8, row 2 maps to 0.5
  // and row 8 to -1.
  auto y = [&](float py) { return 1.0f - py / h * 2.0f; };
  Vertex tl{x(l), y(t), 0.5f, color, u0, v0}, tr{x(r), y(t), 0.5f, color, u1, v0}, bl{x(l), y(b), 0.5f, color, u0, v1},
      br{x(r), y(b), 0.5f, color, u1, v1};
  return {tl, tr, bl, bl, tr, br};
}

std::vector<float> Read(gfx::SurfaceHandle s) {
  std::vector<float> px;
  EXPECT_EQ(gfx::kOk, Dev().ReadSurface(s, &px));
  return px;
}

}  // namespace gfxtest
