// The loading picture: drawn with the plane before the preload list is walked, and still
// on the back buffer while and after every listed mesh and image loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell.h"
#include "gl_renderer_fixture.h"
#include "data/loaded_files.h"
#include "platform/image/image.h"
#include "platform/os/message.h"
#include "render/loading_screen.h"
#include "render/mesh.h"
#include "render/renderer.h"

namespace fs = std::filesystem;

namespace {

// The four corners of the 64 x 64 back buffer, as RGB.
std::vector<std::array<int, 3>> Corners(gfx::Device& d) {
  std::vector<uint8_t> px;
  EXPECT_EQ(d.ReadSurface8(d.GetBackBuffer(), &px), gfx::kOk);
  std::vector<std::array<int, 3>> out;
  // The points lie four pixels in from each edge (63 - 4 = 59). A 2 x 2 image stretched over 64 x
  // 64 gives each texel a 32 x 32 quarter, so each point falls well inside one texel.
  for (auto [x, y] : {std::pair{4, 4}, {59, 4}, {4, 59}, {59, 59}}) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * 64 + x) * 4];
    out.push_back({p[0], p[1], p[2]});
  }
  return out;
}

}  // namespace

using LoadingScreenGlTest = GlRendererTest;

TEST_F(LoadingScreenGlTest, ImageStaysShownWhilePreloading) {
  // The fixture makes the scratch directory current and puts only plane.x there, so box.x is
  // copied in for its relative name to resolve.
  fs::copy_file(DP_SOURCE_DIR "/sample/x/box.x", dir / "x/box.x");
  // 2 x 2: red, green / blue, white.
  const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  ASSERT_TRUE(image::WritePng((dir / "loading.png").string(), 2, 2, rgba));
  // The same colours moved on by one place: green, blue / white, red. Every corner differs from
  // loading.png, so this image appearing instead would show at all four points.
  const uint8_t other[16] = {0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255};
  ASSERT_TRUE(image::WritePng((dir / "other.png").string(), 2, 2, other));
  // The temporary stream closes at the end of the statement, so the list is on disk before the
  // preload starts.
  std::ofstream(dir / "datafiles.txt") << "x/box.x\nx/plane.x\nother.png\nconfig.xml\n";
  {
    ShowLoadingScreen("loading.png");
    const std::vector<std::array<int, 3>> expected = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    EXPECT_EQ(Corners(*r->device), expected);

    std::vector<std::string> loaded;
    ShellHooks hooks;
    hooks.preloadMesh = [&](const std::string& name) {
      PreloadMesh(name);
      loaded.push_back(name);
      EXPECT_EQ(Corners(*r->device), expected) << "while loading " << name;
    };
    hooks.preloadTexture = [&](const std::string& name) {
      PreloadTexture(name);
      loaded.push_back(name);
      EXPECT_EQ(Corners(*r->device), expected) << "while loading " << name;
    };
    hooks.present = PresentLastPicture;
    SetShellHooks(&hooks);
    PreloadFiles(hooks);
    // The hooks object and the vector its lambdas capture are locals of this block, so the
    // registered pointer is cleared before they go.
    SetShellHooks(nullptr);
    // Neither hook sees x/plane.x, which the renderer's reset has already loaded, nor config.xml.
    EXPECT_EQ(loaded, (std::vector<std::string>{"x/box.x", "other.png"}));
    EXPECT_NE(FindMesh("x/box.x"), nullptr);
    EXPECT_NE(r->FindTexture("other.png"), nullptr);
    EXPECT_EQ(Corners(*r->device), expected);
  }
}
