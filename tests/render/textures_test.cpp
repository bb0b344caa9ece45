// Texture loading into the table, against the recording device and real image files.
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../platform/image/dds_writer.h"
#include "data/loaded_files.h"
#include "platform/gfx/recording_device.h"
#include "platform/image/image.h"
#include "platform/os/debug.h"
#include "render/renderer.h"

namespace fs = std::filesystem;

namespace {

// Here the renderer is built straight on a recording device, whose texture memory can be read
// back, so tests check the uploaded bytes as well as the calls. The constructor and destructor do
// the work of SetUp and TearDown.
class TexturesTest : public ::testing::Test {
 protected:
  TexturesTest() : r(640, 360, 16.0f / 9.0f, &dev, true) {
    // The process id keeps parallel runs apart; the directory is emptied first in case an earlier
    // process with the same id left files behind.
    dir = fs::temp_directory_path() / ("dp_textures_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ResetLoadedFiles();
    os::SetDebugSink([this](std::string_view l) { debug.emplace_back(l); });
  }
  // The sink captures this and the list of loaded files is shared by the process, so both are
  // reset before the members go away.
  ~TexturesTest() override {
    os::SetDebugSink({});
    ResetLoadedFiles();
  }
  // A w x h PNG whose pixel (x, y) is (10 x, 20 y, 7, 255 - x) in R, G, B, A.
  std::string WritePng(const std::string& name, int w, int h) {
    // Rows are appended from the top down and the values are cast to bytes, so red repeats once 10
    // x passes 255; the images used here are far smaller than that.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgba.insert(rgba.end(), {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), 7,
                                 static_cast<uint8_t>(255 - x)});
    std::string path = (dir / name).string();
    // An EXPECT, because ASSERT needs a function that returns nothing and this one returns the
    // path.
    EXPECT_TRUE(image::WritePng(path, w, h, rgba.data()));
    return path;
  }
  // Counts successful loads by their debug message, so a test can tell that a failed load did not
  // claim success.
  int LoadLines() const {
    int n = 0;
    for (const auto& l : debug)
      if (l.find(" loaded in ") != std::string::npos) ++n;
    return n;
  }
  // Declared before r, which receives its address and is destroyed first.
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
  // The entry keeps the requested 0, meaning a full chain, while the device's description gives
  // the 3 levels actually made.
  EXPECT_EQ(0u, e->levels);
  gfx::TextureDesc desc = dev.GetTextureDesc(e->texture);
  EXPECT_EQ(3u, desc.levels);  // 3x5, 1x2, 1x1
  EXPECT_EQ(1u, dev.CallsStartingWith("GenerateMipSubLevels").size());
  // Level 0 holds B, G, R, A bytes, top row first.
  const std::vector<uint8_t>* mem = dev.TextureMemory(e->texture);
  ASSERT_NE(nullptr, mem);
  // Row 4 of a 3-pixel-wide image starts at pixel 12, so x 2 is pixel 14 and byte 56. The source
  // pixel there is red 10 * 2 = 20, green 20 * 4 = 80, blue 7 and alpha 255 - 2 = 253, and it is
  // stored with blue first.
  size_t px = (4 * 3 + 2) * 4;  // x 2, y 4
  EXPECT_EQ(7, (*mem)[px + 0]);
  EXPECT_EQ(80, (*mem)[px + 1]);
  EXPECT_EQ(20, (*mem)[px + 2]);
  EXPECT_EQ(253, (*mem)[px + 3]);

  // The second request returns the same entry, and the counts below show that no further texture,
  // file record or table entry came with it.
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
  // The lower-case file took index 0, so the upper-case name gets an entry of its own at 1.
  EXPECT_EQ(1, r.textureIndex.at(upper));
}

TEST_F(TexturesTest, MissingOrUnreadableFilesGiveNullAndAreTriedAgain) {
  std::string missing = (dir / "missing.png").string();
  std::string garbage = (dir / "garbage.png").string();
  std::ofstream(garbage) << "not an image";
  for (const std::string& p : {missing, garbage}) {
    SCOPED_TRACE(p);
    // A failure leaves no entry behind, so the second call tries the file again and a file that is
    // repaired later can still load.
    EXPECT_EQ(nullptr, r.LoadTexture(p));
    EXPECT_EQ(1u, LoadedFiles().count(p));  // registered anyway
    EXPECT_EQ(nullptr, r.LoadTexture(p));
  }
  EXPECT_TRUE(r.textures.empty());
  EXPECT_EQ(0, LoadLines());
  EXPECT_EQ(0, dev.LiveTextures());
  gfx::TextureHandle t;
  // The lower-level call reports failure with 0 and leaves the handle empty.
  EXPECT_EQ(0, r.CreateTextureFromFile(missing, &t));
  EXPECT_FALSE(t);
}

TEST_F(TexturesTest, APathNamingATargetFindsTheTarget) {
  TextureEntry* t = r.CreateRenderTarget(8, 8, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  // Names of render targets match without regard to case, unlike the image paths above. The target
  // is found before any file is considered, so nothing is recorded as loaded.
  EXPECT_EQ(t, r.LoadTexture("RT16B_buffer0"));
  EXPECT_TRUE(LoadedFiles().empty());
}

TEST_F(TexturesTest, WithoutADeviceNothingIsCreatedAndNothingBreaks) {
  // The player goes on without a graphics device when none can be made; effects still load.
  std::string path = WritePng("logo.png", 2, 2);
  // Built without a device, beside the fixture's renderer. The image does exist on disk, so the
  // null results come from the lack of a device and not from a missing file.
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

// ---- image files of every kind ----------------------------------------------------------

// A DDS of 32-bit A8R8G8B8 texels: level l (of `levels`, 0 = one level) of face f is filled
// with red = f * 16 + l * 4 + 1.
std::vector<uint8_t> ArgbDds(uint32_t side, uint32_t levels, uint32_t caps2 = 0) {
  ddstest::Header h;
  h.width = h.height = side;
  h.mips = levels;
  h.caps2 = caps2;
  h.pf = ddstest::Masks(ddstest::kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  std::vector<uint8_t> f = ddstest::Begin(h);
  // Any nonzero caps2 is written as six faces, so this helper suits plain and cube images but not
  // volumes.
  const uint32_t faces = caps2 ? 6 : 1;
  // Faces are outermost and levels inside them, the order a DDS file stores them in. At least one
  // level is written even when levels is 0. Face 1, level 2 would get red 16 + 8 + 1 = 25, so each
  // level of each face can be recognised.
  for (uint32_t face = 0; face < faces; ++face)
    for (uint32_t l = 0; l < std::max(1u, levels); ++l)
      for (uint32_t i = 0; i < (side >> l) * (side >> l); ++i)
        ddstest::PutPixels(f, 32, {0xFF000000u | ((face * 16 + l * 4 + 1) << 16)});
  return f;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

TEST_F(TexturesTest, DdsLevelsKeepTheirOwnContentsAndOneLevelGetsAFullChain) {
  WriteFile(dir / "levels.dds", ArgbDds(4, 3));
  TextureEntry* e = r.LoadTexture((dir / "levels.dds").string());
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(4, e->width);
  EXPECT_EQ(3u, dev.GetTextureDesc(e->texture).levels);
  // The file brings its whole chain of 4, 2 and 1, so generating levels would overwrite the stored
  // ones.
  EXPECT_TRUE(dev.CallsStartingWith("GenerateMipSubLevels").empty());
  for (uint32_t l = 0; l < 3; ++l) {
    const std::vector<uint8_t>* mem = dev.TextureMemory(e->texture, l);
    ASSERT_NE(nullptr, mem);
    // The levels have 16, 4 and 1 texels of 4 bytes, that is 64, 16 and 4 bytes.
    ASSERT_EQ(size_t(16 >> (2 * l)) * 4, mem->size());
    // Byte 2 is the red of the first texel, and the byte two before the end is the red of the
    // last. Both must be 1, 5 and 9 for the three levels, which shows that each level was filled
    // from its own data.
    EXPECT_EQ(l * 4 + 1, (*mem)[2]) << "level " << l;
    EXPECT_EQ(l * 4 + 1, (*mem)[mem->size() - 2]) << "level " << l;
  }

  WriteFile(dir / "one.dds", ArgbDds(8, 0));
  TextureEntry* one = r.LoadTexture((dir / "one.dds").string());
  ASSERT_NE(nullptr, one);
  EXPECT_EQ(4u, dev.GetTextureDesc(one->texture).levels);  // 8, 4, 2, 1
  // The count covers both files, so the one call belongs to one.dds.
  EXPECT_EQ(1u, dev.CallsStartingWith("GenerateMipSubLevels").size());
}

TEST_F(TexturesTest, WhatTheDeviceCannotSampleIsDecodedForIt) {
  // The recording device takes neither DXT blocks nor cube maps: the blocks are expanded,
  // the cube map gives its first face (as a plain texture of the file would show).
  ddstest::Header h;
  h.width = 8;
  h.height = 4;
  h.mips = 2;
  h.pf = ddstest::Compressed(ddstest::FourCC("DXT1"));
  std::vector<uint8_t> dxt = ddstest::Begin(h);
  const int zeros[16] = {};
  // The 8 x 4 top level is two blocks side by side, red then blue, and the 4 x 2 second level fits
  // in one block.
  ddstest::PutColourBlock(dxt, 0xF800, 0xF800, zeros);  // red block
  ddstest::PutColourBlock(dxt, 0x001F, 0x001F, zeros);  // blue block
  ddstest::PutColourBlock(dxt, 0x07E0, 0x07E0, zeros);  // level 1: green
  WriteFile(dir / "blocks.dds", dxt);
  WriteFile(dir / "cube.dds", ArgbDds(2, 1, ddstest::kCube));

  TextureEntry* d = r.LoadTexture((dir / "blocks.dds").string());
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(gfx::Format::A8R8G8B8, dev.GetTextureDesc(d->texture).format);
  const std::vector<uint8_t>* top = dev.TextureMemory(d->texture, 0);
  ASSERT_NE(nullptr, top);
  ASSERT_EQ(8u * 4u * 4u, top->size());
  EXPECT_EQ(255, (*top)[2]);           // texel (0, 0) red
  // Texel (7, 3) is number 3 * 8 + 7 = 31, at byte 124. It lies in the last row and column of the
  // right-hand block, so it also checks the placement of that block.
  EXPECT_EQ(255, (*top)[(3 * 8 + 7) * 4 + 0]);  // texel (7, 3) blue
  EXPECT_EQ(0, (*top)[(3 * 8 + 7) * 4 + 2]);
  const std::vector<uint8_t>* next = dev.TextureMemory(d->texture, 1);
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(255, (*next)[1]);  // level 1 keeps its own green

  TextureEntry* c = r.LoadTexture((dir / "cube.dds").string());
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(2, c->width);
  const std::vector<uint8_t>* face = dev.TextureMemory(c->texture, 0);
  ASSERT_NE(nullptr, face);
  // Red is 0 * 16 + 0 * 4 + 1 = 1 only for the first face; the second would give 17.
  EXPECT_EQ(1, (*face)[2]);  // face 0, level 0
}

TEST_F(TexturesTest, WindowsNamesLoadTheFileOnDiskUnderTheNameAsked) {
  WriteFile(dir / "tex" / "skin.dds", ArgbDds(2, 0));
  const fs::path old = fs::current_path();
  // The name is relative, so the working directory has to be the scratch one during the load. It
  // is put back before the first ASSERT, which could otherwise leave the test early and strand
  // later tests there.
  fs::current_path(dir);
  const std::string asked = "TEX\\\\Skin.DDS";
  TextureEntry* e = r.LoadTexture(asked);
  fs::current_path(old);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(asked, e->name);
  EXPECT_EQ(1u, r.textureIndex.count(asked));
  EXPECT_EQ(1u, LoadedFiles().count(asked));
  // Only the spelling that was asked for is recorded, not the path found on disk.
  EXPECT_EQ(0u, LoadedFiles().count("tex/skin.dds"));
}

TEST_F(TexturesTest, ImagesThatFailAreRefusedWithOneWarningNamingTheFileAndTheReason) {
  std::vector<std::string> warnings;
  // A warning is given once per problem, so earlier ones are forgotten to keep them from hiding
  // those expected here.
  os::ResetWarnings();
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  ddstest::Header h;
  h.width = h.height = 64;
  h.pf = ddstest::Compressed(ddstest::FourCC("DXT5"));
  std::vector<uint8_t> truncated = ddstest::Begin(h);
  // A 64 x 64 DXT5 image needs 16 * 16 blocks of 16 bytes, 4096 in all; 100 bytes are far too few.
  truncated.resize(truncated.size() + 100);
  h.pf = ddstest::Compressed(ddstest::FourCC("BC7 "));
  std::vector<uint8_t> unknown = ddstest::Begin(h);
  // Enough data for 64 x 64 texels, so the refusal comes from the unknown format and not from the
  // length.
  unknown.resize(unknown.size() + 4096);
  // Decoded to 4 bytes a texel this is 1 GiB, though the DXT1 blocks would take only 128 MiB. The
  // file holds 64 bytes of them, yet the size limit is the reason given, so that check comes
  // before the one on length.
  h.width = h.height = 16384;
  h.pf = ddstest::Compressed(ddstest::FourCC("DXT1"));
  std::vector<uint8_t> huge = ddstest::Begin(h);
  huge.resize(huge.size() + 64);
  // 16384 x 16384 stated in a PNG header of a few bytes (a gigabyte once decoded).
  std::vector<uint8_t> bigPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // 16385 x 1: wider than the device's largest texture.
  std::vector<uint8_t> widePng = bigPng;
  // PNG stores width in bytes 16 to 19 and height in bytes 20 to 23, high byte first. This makes
  // 0x4001 = 16385 by 1, which is small in memory, so only the limit on the side length can refuse
  // it.
  widePng[18] = 0x40, widePng[19] = 0x01, widePng[22] = 0, widePng[23] = 1;
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;  // empty: no file
    const char* reason;
  } cases[] = {
      {"truncated.dds", truncated, "shorter than"},
      {"unknown.dds", unknown, "unknown FourCC \"BC7 \""},
      {"huge.dds", huge, "more than the 256 MiB"},
      {"big.png", bigPng, "more than the 256 MiB"},
      {"wide.png", widePng, "exceeds the largest texture of 16384"},
      {"missing.png", {}, "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir / c.file).string();
    // The case without bytes writes no file, which is how missing.png stays missing.
    if (!c.bytes.empty()) WriteFile(dir / c.file, c.bytes);
    warnings.clear();
    debug.clear();
    EXPECT_EQ(nullptr, r.LoadTexture(path));
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("\"" + path + "\"")) << warnings[0];
    EXPECT_NE(std::string::npos, warnings[0].find(c.reason)) << warnings[0];
    EXPECT_EQ(1u, debug.size());
    // The load is attempted again because failures are not cached, but the warning count stays at
    // 1.
    EXPECT_EQ(nullptr, r.LoadTexture(path));  // tried again, told once
    EXPECT_EQ(1u, warnings.size());
  }
  EXPECT_EQ(0, dev.LiveTextures());
  // The sink refers to the local vector of warnings, so it must go before that vector does.
  os::SetWarningSink({});
}

}  // namespace
