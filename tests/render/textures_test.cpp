// Texture loading into the table, against the recording device and real image files.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/loaded_files.h"
#include "platform/gfx/recording_device.h"
#include "platform/image/image.h"
#include "platform/os/debug.h"
#include "render/renderer.h"

namespace fs = std::filesystem;

namespace {

class TexturesTest : public ::testing::Test {
 protected:
  TexturesTest() : r(640, 360, 16.0f / 9.0f, &dev, true) {
    dir = fs::temp_directory_path() / ("dp_textures_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ResetLoadedFiles();
    os::SetDebugSink([this](std::string_view l) { debug.emplace_back(l); });
  }
  ~TexturesTest() override {
    os::SetDebugSink({});
    ResetLoadedFiles();
  }
  // A w x h PNG whose pixel (x, y) is (10 x, 20 y, 7, 255 - x) in R, G, B, A.
  std::string WritePng(const std::string& name, int w, int h) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgba.insert(rgba.end(), {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), 7,
                                 static_cast<uint8_t>(255 - x)});
    std::string path = (dir / name).string();
    EXPECT_TRUE(image::WritePng(path, w, h, rgba.data()));
    return path;
  }
  int LoadLines() const {
    int n = 0;
    for (const auto& l : debug)
      if (l.find(" loaded in ") != std::string::npos) ++n;
    return n;
  }
  gfx::RecordingDevice dev;
  Renderer r;
  fs::path dir;
  std::vector<std::string> debug;
};

TEST_F(TexturesTest, LoadsOncePerPathWithTheImagesOwnSizeAndAFullChain) {
  std::string path = WritePng("logo.png", 3, 5);
  TextureEntry* e = r.LoadTexture(path);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(path, e->name);
  EXPECT_EQ(3, e->width);
  EXPECT_EQ(5, e->height);
  EXPECT_EQ(gfx::Pool::Managed, e->pool);
  EXPECT_EQ(0u, e->levels);
  gfx::TextureDesc desc = dev.GetTextureDesc(e->texture);
  EXPECT_EQ(3u, desc.levels);  // 3x5, 1x2, 1x1
  EXPECT_EQ(1u, dev.CallsStartingWith("GenerateMipSubLevels").size());
  // Level 0 holds B, G, R, A bytes, top row first.
  const std::vector<uint8_t>* mem = dev.TextureMemory(e->texture);
  ASSERT_NE(nullptr, mem);
  size_t px = (4 * 3 + 2) * 4;  // x 2, y 4
  EXPECT_EQ(7, (*mem)[px + 0]);
  EXPECT_EQ(80, (*mem)[px + 1]);
  EXPECT_EQ(20, (*mem)[px + 2]);
  EXPECT_EQ(253, (*mem)[px + 3]);

  EXPECT_EQ(e, r.LoadTexture(path));
  EXPECT_EQ(1u, dev.CallsStartingWith("CreateTexture").size());
  EXPECT_EQ(1u, LoadedFiles().count(path));
  EXPECT_EQ(1u, r.textures.size());
}

TEST_F(TexturesTest, PathsDifferingInCaseAreDifferentTextures) {
  std::string lower = WritePng("pic.png", 2, 2);
  std::string upper = WritePng("PIC.png", 2, 2);
  TextureEntry* a = r.LoadTexture(lower);
  TextureEntry* b = r.LoadTexture(upper);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(1, r.textureIndex.at(upper));
}

TEST_F(TexturesTest, MissingOrUnreadableFilesGiveNullAndAreTriedAgain) {
  std::string missing = (dir / "missing.png").string();
  std::string garbage = (dir / "garbage.png").string();
  std::ofstream(garbage) << "not an image";
  for (const std::string& p : {missing, garbage}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(nullptr, r.LoadTexture(p));
    EXPECT_EQ(1u, LoadedFiles().count(p));  // registered anyway
    EXPECT_EQ(nullptr, r.LoadTexture(p));
  }
  EXPECT_TRUE(r.textures.empty());
  EXPECT_EQ(0, LoadLines());
  EXPECT_EQ(0, dev.LiveTextures());
  gfx::TextureHandle t;
  EXPECT_EQ(0, r.CreateTextureFromFile(missing, &t));
  EXPECT_FALSE(t);
}

TEST_F(TexturesTest, APathNamingATargetFindsTheTarget) {
  TextureEntry* t = r.CreateRenderTarget(8, 8, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  EXPECT_EQ(t, r.LoadTexture("RT16B_buffer0"));
  EXPECT_TRUE(LoadedFiles().empty());
}

TEST_F(TexturesTest, WithoutADeviceNothingIsCreatedAndNothingBreaks) {
  // The player goes on without a graphics device when none can be made; effects still load.
  std::string path = WritePng("logo.png", 2, 2);
  Renderer bare(64, 36, 16.0f / 9.0f, nullptr, true);
  EXPECT_EQ(nullptr, bare.LoadTexture(path));
  EXPECT_EQ(nullptr, bare.CreateRenderTarget(64, 36, "rt16b_buffer0", true, gfx::Format::A16B16G16R16F));
  EXPECT_EQ(nullptr, bare.CreateDynamicTexture(8, 8, "noise", gfx::Format::A8R8G8B8));
  EXPECT_TRUE(bare.renderTargets.empty());
  EXPECT_TRUE(bare.textures.empty());
  bare.RestoreBackBuffer();
  bare.OnLostDevice(nullptr);
  EXPECT_EQ(-1, bare.SetTexture(nullptr, 0));
}

}  // namespace
