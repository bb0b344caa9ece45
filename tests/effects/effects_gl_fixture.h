// The ground of the effect tests that read pictures back: one offscreen window of W x H for
// the whole suite, and for each test a W x H renderer on a real GL device made on it
// (loading the plane), working in the sample folder with quiet boxes and captured warnings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "effects_test_support.h"
#include "support/gl_renderer.h"

namespace fxtests {

template <int W, int H>
class GlEffectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = OffscreenWindow(W, H);
    ASSERT_NE(window_, nullptr);
  }
  static void TearDownTestSuite() { window_.reset(); }
  void SetUp() override {
    QuietEnvironment(&warnings);
    gl = std::make_unique<GlRenderer>(*window_, W, H, static_cast<float>(W) / static_cast<float>(H));
    ASSERT_TRUE(gl->Ok());
    r = &gl->r;
    ASSERT_NE(r->plane, nullptr);
  }
  void TearDown() override {
    gl.reset();
    r = nullptr;
    RestoreEnvironment();
  }
  gfx::Device& D() { return *r->device; }
  // A float target read back, R, G, B, A per pixel.
  std::vector<float> ReadFloats(TextureEntry* t) {
    std::vector<float> rgba;
    EXPECT_EQ(D().ReadSurface(D().GetSurfaceLevel(t->texture), &rgba), gfx::kOk);
    return rgba;
  }

  InSampleDir dir;
  std::unique_ptr<GlRenderer> gl;
  Renderer* r = nullptr;
  std::vector<std::string> warnings;
  inline static std::unique_ptr<os::Window> window_;
};

}  // namespace fxtests
