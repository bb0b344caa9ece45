// The effect GL tests' names for the shared offscreen device, targets, quads and read-back
// (tests/platform/gfx/gl_test_support), drawing a quad with whatever program is set, and the
// fixture of the tests that draw an effect into a target and read it back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../gfx/gl_test_support.h"
#include "platform/fx/effect.h"

namespace fxtest {

using gfxtest::At;
using gfxtest::FullScreenQuad;
using gfxtest::kVertexFvf;
using gfxtest::Pixel;
using gfxtest::Read;
using gfxtest::ResetStates;
using gfxtest::Vertex;

// One 64 x 64 offscreen device for the whole test binary.
inline gfx::GlDevice& Device() { return gfxtest::Dev(); }

// A render-target texture, float by default (fails the test on error).
inline gfx::TextureHandle MakeTarget(uint32_t w, uint32_t h, gfx::Format f = gfx::Format::A32B32G32R32F) {
  return gfxtest::MakeTarget(w, h, f);
}

inline void DrawQuad(const std::vector<Vertex>& quad) {
  Device().SetFVF(kVertexFvf);
  Device().DrawPrimitiveUP(gfx::PrimitiveType::TriangleList, static_cast<uint32_t>(quad.size() / 3), quad.data(),
                           sizeof(Vertex));
}

// A file below the test data's fx/ folder, whole (empty when it cannot be read).
inline std::string ReadFxFile(const std::string& name) {
  std::ifstream f(std::string(DP_TEST_DATA) + "/fx/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A Size x Size float target, bound and cleared to 0 before each test, on the pixel tests'
// fixture (start states, the test's targets and textures destroyed after it).
template <uint32_t Size>
class TargetTest : public gfxtest::DeviceTest {
 protected:
  static constexpr uint32_t kSize = Size;
  void SetUp() override {
    DeviceTest::SetUp();
    target_ = Target(Size, Size, gfx::Format::A32B32G32R32F);
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target_));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
  }
  // Draws `quad` with pass 0 of the effect's current technique.
  void Draw(fx::Effect& e, const std::vector<Vertex>& quad = FullScreenQuad()) {
    e.Begin();
    ASSERT_TRUE(e.BeginPass(0));
    e.CommitChanges();
    DrawQuad(quad);
    e.EndPass();
    e.End();
  }
  // The target read back, R, G, B, A per pixel.
  std::vector<float> Pixels() { return Read(Device().GetSurfaceLevel(target_)); }

 public:
  gfx::TextureHandle target_;
};

}  // namespace fxtest
