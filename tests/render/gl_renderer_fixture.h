// The set-up every renderer test on a real GL device shares: a 64 x 64 window on the
// offscreen driver, a scratch working directory holding x/plane.x (the plane the
// renderer's reset loads), and the one renderer with its device made on that window
// (tests/support/gl_renderer.h).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/loaded_files.h"
#include "platform/os/message.h"
#include "support/gl_renderer.h"

class GlRendererTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;

  void SetUp() override {
    os::SetBoxesEnabled(false);
    ResetLoadedFiles();
    window = OffscreenWindow(kSize, kSize);
    ASSERT_NE(window, nullptr);
    oldDir = std::filesystem::current_path();
    char tmpl[] = "/tmp/dp_gl_renderer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_directories(dir / "x");
    std::filesystem::copy_file(DP_SOURCE_DIR "/sample/x/plane.x", dir / "x" / "plane.x");
    std::filesystem::current_path(dir);
    SetLoadLogPath((dir / "loadlog.txt").string());
    gl = std::make_unique<GlRenderer>(*window, kSize, kSize, 1.0f);
    ASSERT_TRUE(gl->Ok());
    r = &gl->r;
  }
  void TearDown() override {
    gl.reset();
    r = nullptr;
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
  }
  // The back buffer, RGBA rows top first.
  std::vector<uint8_t> Picture() {
    std::vector<uint8_t> px;
    EXPECT_EQ(r->device->ReadSurface8(r->device->GetBackBuffer(), &px), gfx::kOk);
    return px;
  }
  static std::vector<int> Pixel(const std::vector<uint8_t>& px, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }

  std::unique_ptr<os::Window> window;
  std::unique_ptr<GlRenderer> gl;
  Renderer* r = nullptr;
  std::filesystem::path oldDir, dir;
};
