// The effect GL tests' names for the shared offscreen device, targets, quads and read-back
// (tests/platform/gfx/gl_test_support), plus drawing a quad with whatever program is set.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "../gfx/gl_test_support.h"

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

}  // namespace fxtest
