// Shared by the GL pixel tests: one offscreen window and device for the whole test binary.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gfx/gl_device.h"
#include "platform/os/window.h"

namespace gfxtest {

// The device (created on first use on SDL's offscreen driver, 64 x 64 back buffer).
gfx::GlDevice& Dev();
// The window the device draws to (another device may be made on it).
os::Window& TestWindow();

// A render-target texture (fails the test on error).
gfx::TextureHandle MakeTarget(uint32_t w, uint32_t h, gfx::Format f);
// A w x h A8R8G8B8 managed texture holding `argb`, rows top first (fails the test on error).
gfx::TextureHandle MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb);

// Vertex of the fixed-function quads: position, diffuse, one texture coordinate set.
struct Vertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kVertexFvf = gfx::kFvfXyz | gfx::kFvfDiffuse | (1u << gfx::kFvfTexCountShift);

// Two triangles covering clip space -1..1 at depth z, uv 0..1 with v = 0 at the top.
std::vector<Vertex> FullScreenQuad(float z = 0.5f, uint32_t color = 0xFFFFFFFF);

// Two triangles with edges at pixel coordinates l..r, t..b of a w x h target (the classic
// API's screen coordinates: pixel centres at integers), uv u0..u1, v0..v1.
std::vector<Vertex> PixelQuad(float l, float t, float r, float b, uint32_t w, uint32_t h,
                              uint32_t color = 0xFFFFFFFF, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);

// Sets the states a test starts from: identity transforms, no blending, no depth, no culling,
// stage 0 SELECTARG1(TEXTURE), point sampling with clamping, built-in program.
void ResetStates();

// Pixel (x, y) of a read-back surface (4 floats per pixel).
struct Pixel {
  float r, g, b, a;
};
Pixel At(const std::vector<float>& px, uint32_t width, uint32_t x, uint32_t y);
std::vector<float> Read(gfx::SurfaceHandle s);

// The fixture of the pixel tests: each test starts from ResetStates, and the targets and
// textures it made through the fixture are destroyed after it.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStates(); }
  void TearDown() override {
    ResetStates();
    for (gfx::TextureHandle t : made_) Dev().DestroyTexture(t);
  }
  gfx::TextureHandle Target(uint32_t w, uint32_t h, gfx::Format f = gfx::Format::A8R8G8B8) {
    made_.push_back(MakeTarget(w, h, f));
    return made_.back();
  }
  gfx::TextureHandle Texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb) {
    made_.push_back(MakeTexture(w, h, argb));
    return made_.back();
  }

  std::vector<gfx::TextureHandle> made_;  // destroyed after the test
};

}  // namespace gfxtest
