// The effect GL tests' own offscreen device, targets, quads and read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/gfx/gl_device.h"
#include "platform/os/window.h"

namespace fxtest {

// One 64 x 64 offscreen device for the whole test binary.
inline gfx::GlDevice& Device() {
  struct Context {
    std::unique_ptr<os::Window> window;
    std::unique_ptr<gfx::GlDevice> device;
  };
  static Context* ctx = [] {
    auto* c = new Context();
    if (!os::InitVideo(true)) std::abort();
    os::WindowDesc desc;
    desc.width = 64;
    desc.height = 64;
    c->window = os::Window::Create(desc);
    if (!c->window) std::abort();
    std::string error;
    c->device = gfx::GlDevice::Create(*c->window, gfx::PresentParameters(), &error);
    if (!c->device) {
      std::fprintf(stderr, "GlDevice: %s\n", error.c_str());
      std::abort();
    }
    return c;
  }();
  return *ctx->device;
}

inline gfx::TextureHandle MakeTarget(uint32_t w, uint32_t h, gfx::Format f = gfx::Format::A32B32G32R32F) {
  gfx::TextureDesc d;
  d.width = w;
  d.height = h;
  d.format = f;
  d.usage = gfx::kUsageRenderTarget;
  d.pool = gfx::Pool::Default;
  gfx::TextureHandle t;
  EXPECT_EQ(gfx::kOk, Device().CreateTexture(d, &t));
  return t;
}

// Position, diffuse, one texture coordinate set.
struct Vertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kVertexFvf = gfx::kFvfXyz | gfx::kFvfDiffuse | (1u << gfx::kFvfTexCountShift);

// Two clockwise triangles over clip space, v = 0 at the top.
inline std::vector<Vertex> FullScreenQuad() {
  Vertex tl{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0}, tr{1, 1, 0.5f, 0xFFFFFFFF, 1, 0};
  Vertex bl{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1}, br{1, -1, 0.5f, 0xFFFFFFFF, 1, 1};
  return {tl, tr, bl, bl, tr, br};
}

inline void DrawQuad(const std::vector<Vertex>& quad) {
  Device().SetFVF(kVertexFvf);
  Device().DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(quad.size() / 3), quad.data(),
                           sizeof(Vertex));
}

// States every test starts from: no blending, depth or culling, built-in program.
inline void ResetStates() {
  using namespace gfx;
  gfx::Device& d = Device();
  d.SetProgram({});
  for (auto t : {TransformType::World, TransformType::View, TransformType::Projection}) d.SetTransform(t, {});
  d.SetRenderState(RenderState::AlphaBlendEnable, 0);
  d.SetRenderState(RenderState::ZEnable, kZFalse);
  d.SetRenderState(RenderState::ZWriteEnable, 0);
  d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  for (int s = 0; s < 8; ++s) {
    d.SetTexture(s, {});
    d.SetSamplerState(s, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Point));
    d.SetSamplerState(s, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
    d.SetSamplerState(s, SamplerState::MipFilter, static_cast<uint32_t>(Filter::None));
  }
}

struct Pixel {
  float r, g, b, a;
};
inline std::vector<float> Read(gfx::SurfaceHandle s) {
  std::vector<float> px;
  EXPECT_EQ(gfx::kOk, Device().ReadSurface(s, &px));
  return px;
}
inline Pixel At(const std::vector<float>& px, uint32_t width, uint32_t x, uint32_t y) {
  size_t i = (static_cast<size_t>(y) * width + x) * 4;
  if (i + 3 >= px.size()) return {-1, -1, -1, -1};
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

}  // namespace fxtest
