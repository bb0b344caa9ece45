// The DDS reader against files written by the tests' own writer: every format to its
// texels, mip levels and cube faces in their places, and damaged files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dds_writer.h"
#include "platform/image/texture_image.h"

using namespace ddstest;

namespace {

using Bgra = std::array<int, 4>;

// The texel with index i, counted along the rows, as B, G, R, A. The bytes become ints so that a
// failed comparison prints numbers. There is no range check: callers assert the surface size
// first.
Bgra TexelAt(const std::vector<uint8_t>& s, size_t i) { return {s[i * 4], s[i * 4 + 1], s[i * 4 + 2], s[i * 4 + 3]}; }

// A failed decode is recorded here but does not stop the caller, so tests assert on the surfaces
// before indexing them. With expand false, DXT blocks stay as they were in the file.
image::TextureImage Read(const std::vector<uint8_t>& file, bool expand = true) {
  image::TextureImage img;
  std::string error;
  EXPECT_TRUE(image::DecodeTexture(file.data(), file.size(), image::DecodeLimits{}, &img, &error)) << error;
  if (expand) image::DecompressToBgra(&img);
  return img;
}

// B, G, R, A of an R, G, B, A colour (the expectations read more easily in R, G, B order).
Bgra Rgba(int r, int g, int b, int a) { return {b, g, r, a}; }

}  // namespace

// Each case writes two pixels and compares both texels exactly. Channels narrower than 8 bits
// scale to the full range and round to nearest: in R5G6B5, 2 of 63 gives 8.1, so 8, and 16 of 31
// gives 131.6, so 132. A 4-bit channel is multiplied by 17, so 0xA becomes 170. A format with no
// alpha mask reads as opaque, whatever its spare bits hold.
TEST(DdsTest, UncompressedFormatsDecodeToTheirTexels) {
  struct Case {
    const char* name;
    PixelFormat pf;
    std::initializer_list<uint32_t> pixels;
    std::vector<Bgra> expected;
  } cases[] = {
      {"A8R8G8B8", Masks(kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {0x80FF4010, 0x00000000},
       {Rgba(0xFF, 0x40, 0x10, 0x80), Rgba(0, 0, 0, 0)}},
      {"X8R8G8B8", Masks(kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0), {0x12345678, 0xFF000000},
       {Rgba(0x34, 0x56, 0x78, 255), Rgba(0, 0, 0, 255)}},
      {"A8B8G8R8", Masks(kPfRgb, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), {0x80102030, 0x01FFFFFF},
       {Rgba(0x30, 0x20, 0x10, 0x80), Rgba(255, 255, 255, 1)}},
      {"R8G8B8", Masks(kPfRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0), {0x123456, 0xFF0001},
       {Rgba(0x12, 0x34, 0x56, 255), Rgba(255, 0, 1, 255)}},
      {"R5G6B5", Masks(kPfRgb, 16, 0xF800, 0x07E0, 0x001F, 0), {0xF800, 0x0050},
       {Rgba(255, 0, 0, 255), Rgba(0, 8, 132, 255)}},  // G 2 of 63, B 16 of 31
      {"A1R5G5B5", Masks(kPfRgb, 16, 0x7C00, 0x03E0, 0x001F, 0x8000), {0xFC00, 0x001F},
       {Rgba(255, 0, 0, 255), Rgba(0, 0, 255, 0)}},
      {"A4R4G4B4", Masks(kPfRgb, 16, 0x0F00, 0x00F0, 0x000F, 0xF000), {0xF0A5, 0x3F00},
       {Rgba(0, 170, 85, 255), Rgba(255, 0, 0, 51)}},
      {"L8", Masks(kPfLuminance, 8, 0xFF, 0, 0, 0), {0x7F, 0xFF}, {Rgba(127, 127, 127, 255), Rgba(255, 255, 255, 255)}},
      {"A8L8", Masks(kPfLuminance, 16, 0xFF, 0, 0, 0xFF00), {0x4080, 0xFF00},
       {Rgba(128, 128, 128, 0x40), Rgba(0, 0, 0, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h;
    // Height stays at the header's default of 1, and a mip count of 0 must still give one surface.
    h.width = 2;
    h.pf = c.pf;
    std::vector<uint8_t> file = Begin(h);
    PutPixels(file, c.pf.bits, c.pixels);
    image::TextureImage img = Read(file);
    ASSERT_EQ(image::TexelFormat::BGRA8, img.format);
    ASSERT_EQ(1u, img.surfaces.size());
    // Two texels of 4 bytes, checked before TexelAt indexes them.
    ASSERT_EQ(8u, img.surfaces[0].size());
    EXPECT_EQ(c.expected[0], TexelAt(img.surfaces[0], 0));
    EXPECT_EQ(c.expected[1], TexelAt(img.surfaces[0], 1));
  }
}

// Float texels must come through byte for byte. Read also calls DecompressToBgra here, so this
// shows that the call leaves uncompressed float formats alone.
TEST(DdsTest, FloatFormatsKeepTheirValues) {
  struct Case {
    uint32_t fourcc;
    image::TexelFormat format;
    size_t texelBytes;
  } cases[] = {
      {113, image::TexelFormat::RGBA16F, 8}, {116, image::TexelFormat::RGBA32F, 16},
      {115, image::TexelFormat::RG32F, 8},   {114, image::TexelFormat::R32F, 4},
      {112, image::TexelFormat::RG16F, 4},   {111, image::TexelFormat::R16F, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fourcc);
    Header h;
    h.width = 3;
    h.pf = Compressed(c.fourcc);
    std::vector<uint8_t> file = Begin(h);
    std::vector<uint8_t> texels;
    // 1.0, -2.5, 0.5 ... as single floats, or as halves (0x3C00 = 1, 0xC100 = -2.5, 0x3800 = 0.5).
    const float f[] = {1.0f, -2.5f, 0.5f, 4.0f};
    const uint16_t half[] = {0x3C00, 0xC100, 0x3800, 0x4400};
    // Of the codes in the table, 114 to 116 have 32-bit components and 111 to 113 have 16-bit
    // ones.
    const size_t componentBytes = c.fourcc >= 114 ? 4 : 2;
    // Counts components, not texels: code 113 has 3 texels of 8 bytes, so 12 halves, which run
    // through the four sample values three times.
    for (size_t i = 0; i < 3 * c.texelBytes / componentBytes; ++i) {
      if (c.fourcc >= 114) {
        uint8_t b[4];
        std::memcpy(b, &f[i % 4], 4);
        texels.insert(texels.end(), b, b + 4);
      } else {
        // Low byte first, as the file stores its values.
        texels.push_back(uint8_t(half[i % 4]));
        texels.push_back(uint8_t(half[i % 4] >> 8));
      }
    }
    // Checks the test's own data: three whole texels, or the comparison below would mean nothing.
    ASSERT_EQ(3 * c.texelBytes, texels.size());
    file.insert(file.end(), texels.begin(), texels.end());
    image::TextureImage img = Read(file);
    EXPECT_EQ(c.format, img.format);
    ASSERT_EQ(1u, img.surfaces.size());
    EXPECT_EQ(texels, img.surfaces[0]);
  }
}

// Builds one block per case by hand and checks two of its rows, both as kept blocks and expanded
// to BGRA.
TEST(DdsTest, DxtBlocksDecodeFromTheirEndPoints) {
  const uint16_t red = 0xF800, blue = 0x001F;
  // Row 0 counts up and row 2 counts down, so a wrong row or index bit order changes the result.
  // Rows 1 and 3 hold index 0 and are not compared.
  const int ramp[16] = {0, 1, 2, 3, 0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0};
  const Bgra r = Rgba(255, 0, 0, 255), b = Rgba(0, 0, 255, 255);
  // Weighted by thirds: (2 * 255 + 0) / 3 = 170 for the nearer end point's channel and 85 for the
  // other's.
  const Bgra twoThirdsRed = Rgba(170, 0, 85, 255), oneThirdRed = Rgba(85, 0, 170, 255);
  struct Case {
    const char* name;
    uint32_t fourcc;
    std::vector<uint8_t> block;
    std::vector<Bgra> expected;  // texels 0..3 (the first row) and 8..11
  };
  std::vector<Case> cases;
  {
    // As numbers, 0xF800 is greater than 0x001F, and that order selects the four-colour mode in
    // DXT1. Index 2 lies nearer the first end point, index 3 nearer the second.
    Case c{"DXT1 four colours", FourCC("DXT1"), {}, {r, b, twoThirdsRed, oneThirdRed, oneThirdRed, twoThirdsRed, b, r}};
    PutColourBlock(c.block, red, blue, ramp);
    cases.push_back(c);
  }
  {
    // End points in the other order: three colours and transparent black (one-bit alpha).
    Case c{"DXT1 one-bit alpha", FourCC("DXT1"), {}, {b, r, Rgba(128, 0, 128, 255), Rgba(0, 0, 0, 0)}};
    // Row 2 runs the indices backwards, so it starts with the transparent entry. Index 2 is the
    // even mix of both end points, 127.5 per channel.
    c.expected.insert(c.expected.end(), {Rgba(0, 0, 0, 0), Rgba(128, 0, 128, 255), r, b});
    PutColourBlock(c.block, blue, red, ramp);
    cases.push_back(c);
  }
  {
    Case c{"DXT3", FourCC("DXT3"), {}, {}};
    // A 4-bit alpha is multiplied by 17 to fill the byte: 1 gives 17, 7 gives 119 and 15 gives
    // 255.
    const int alpha[16] = {0, 1, 2, 15, 0, 0, 0, 0, 7, 8, 9, 10, 0, 0, 0, 0};
    PutExplicitAlpha(c.block, alpha);
    PutColourBlock(c.block, blue, red, ramp);  // DXT3 colours always have four entries
    // Blue is the first end point here, so index 2 is two thirds blue. The same end point order in
    // DXT1 would have given three colours and transparent black.
    c.expected = {Rgba(0, 0, 255, 0), Rgba(255, 0, 0, 17), Rgba(85, 0, 170, 34), Rgba(170, 0, 85, 255),
                  Rgba(170, 0, 85, 119), Rgba(85, 0, 170, 136), Rgba(255, 0, 0, 153), Rgba(0, 0, 255, 170)};
    cases.push_back(c);
  }
  {
    Case c{"DXT5 eight alphas", FourCC("DXT5"), {}, {}};
    // The two compared rows use all eight indices between them.
    const int idx[16] = {0, 1, 2, 7, 0, 0, 0, 0, 3, 4, 5, 6, 0, 0, 0, 0};
    // The first alpha is greater than the second, which selects eight levels. Indices 0 and 1 are
    // the end points and index i from 2 up gives (8 - i) * 30: 180 for 2, 30 for 7.
    PutInterpolatedAlpha(c.block, 210, 0, idx);  // steps of 30
    PutColourBlock(c.block, red, blue, ramp);
    c.expected = {Rgba(255, 0, 0, 210), Rgba(0, 0, 255, 0), Rgba(170, 0, 85, 180), Rgba(85, 0, 170, 30),
                  Rgba(85, 0, 170, 150), Rgba(170, 0, 85, 120), Rgba(0, 0, 255, 90), Rgba(255, 0, 0, 60)};
    cases.push_back(c);
  }
  {
    Case c{"DXT5 six alphas", FourCC("DXT5"), {}, {}};
    const int idx[16] = {0, 1, 6, 7, 0, 0, 0, 0, 2, 3, 4, 5, 0, 0, 0, 0};
    // The first alpha is not greater than the second, which selects six levels. Indices 2 to 5
    // give 50 + (i - 1) * 40, so 90, 130, 170 and 210, while 6 and 7 are the fixed values.
    PutInterpolatedAlpha(c.block, 50, 250, idx);  // steps of 40, then 0 and 255
    PutColourBlock(c.block, red, blue, ramp);
    c.expected = {Rgba(255, 0, 0, 50), Rgba(0, 0, 255, 250), Rgba(170, 0, 85, 0), Rgba(85, 0, 170, 255),
                  Rgba(85, 0, 170, 90), Rgba(170, 0, 85, 130), Rgba(0, 0, 255, 170), Rgba(255, 0, 0, 210)};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h;
    h.width = 4;
    h.height = 4;
    h.pf = Compressed(c.fourcc);
    std::vector<uint8_t> file = Begin(h);
    file.insert(file.end(), c.block.begin(), c.block.end());
    // Kept as blocks for a device that samples them...
    image::TextureImage raw = Read(file, false);
    EXPECT_TRUE(image::IsCompressed(raw.format));
    // Without expansion the surface must be the very bytes of the file, 8 for DXT1 and 16 for DXT3
    // and DXT5.
    EXPECT_EQ(c.block, raw.surfaces[0]);
    // ...and expanded for one that does not. Interpolated colours may differ by one step.
    image::TextureImage img = Read(file);
    ASSERT_EQ(64u, img.surfaces[0].size());
    // Maps the eight expected entries to texel numbers: row 0, then row 2.
    const size_t at[8] = {0, 1, 2, 3, 8, 9, 10, 11};
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(at[i]);
      const Bgra got = TexelAt(img.surfaces[0], at[i]);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.expected[i][k], got[k], 1) << "channel " << k;
    }
  }
}

// The file holds whole 4 x 4 blocks, but the decoded surface must have only the image's own
// columns and rows.
TEST(DdsTest, DxtImagesNotMultiplesOfFourKeepTheirOwnTexels) {
  // 5 x 2 texels: two blocks side by side, the second showing only its first column.
  Header h;
  h.width = 5;
  h.height = 2;
  h.pf = Compressed(FourCC("DXT1"));
  std::vector<uint8_t> file = Begin(h);
  // Index 0 is the first end point in either DXT1 mode, so equal end points still give a flat
  // colour.
  const int zeros[16] = {};
  PutColourBlock(file, 0xF800, 0xF800, zeros);  // red
  PutColourBlock(file, 0x07E0, 0x07E0, zeros);  // green
  image::TextureImage img = Read(file);
  // 40 bytes, not the 128 that the two padded blocks would take.
  ASSERT_EQ(5u * 2u * 4u, img.surfaces[0].size());
  for (size_t y = 0; y < 2; ++y)
    for (size_t x = 0; x < 5; ++x)
      EXPECT_EQ(x < 4 ? Rgba(255, 0, 0, 255) : Rgba(0, 255, 0, 255), TexelAt(img.surfaces[0], y * 5 + x)) << x << "," << y;
}

// Marks each texel with the place it belongs to, then looks for the marks after decoding.
TEST(DdsTest, MipLevelsCubeFacesAndVolumeSlicesLandInTheirPlaces) {
  // Every texel of face f, level l (or slice z) holds f * 16 + l * 4 + z in its red byte.
  const PixelFormat argb = Masks(kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  // Marks stay distinct and fit in a byte: the largest, face 5 at level 2, is 5 * 16 + 2 * 4 = 88.
  auto texel = [](uint32_t f, uint32_t l, uint32_t z) { return 0xFF000000u | ((f * 16 + l * 4 + z) << 16); };
  struct Case {
    const char* name;
    uint32_t caps2, faces, depth;
    image::Shape shape;
  } cases[] = {
      {"plain with levels", 0, 1, 0, image::Shape::Plain},
      {"cube map", kCube, 6, 0, image::Shape::Cube},
      {"volume", kVolume, 1, 2, image::Shape::Volume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h;
    h.width = 4;
    h.height = 4;
    h.depth = c.depth;
    h.mips = 3;
    h.pf = argb;
    h.caps2 = c.caps2;
    std::vector<uint8_t> file = Begin(h);
    // The order of the data in the file: a face's whole mip chain comes before the next face, and
    // a volume level holds all its slices before the next level.
    for (uint32_t f = 0; f < c.faces; ++f)
      for (uint32_t l = 0; l < 3; ++l) {
        // Sides go 4, 2, 1. Depth halves as well but stops at 1: a depth of 2 gives 2, 1, 1, where
        // the bare shift would end at 0.
        const uint32_t side = 4 >> l, slices = c.depth ? std::max(1u, c.depth >> l) : 1;
        for (uint32_t z = 0; z < slices; ++z)
          for (uint32_t i = 0; i < side * side; ++i) PutPixels(file, 32, {texel(f, l, z)});
      }
    image::TextureImage img = Read(file);
    EXPECT_EQ(c.shape, img.shape);
    ASSERT_EQ(3u, img.levels);
    // One surface per face and level. Slices do not count, as they share the surface of their
    // level.
    ASSERT_EQ(c.faces * 3, img.surfaces.size());
    for (uint32_t f = 0; f < c.faces; ++f)
      for (uint32_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(::testing::Message() << "face " << f << " level " << l);
        const std::vector<uint8_t>& s = img.Surface(f, l);
        const uint32_t side = 4 >> l, slices = img.LevelDepth(l);
        ASSERT_EQ(size_t(side) * side * slices * 4, s.size());
        for (uint32_t z = 0; z < slices; ++z) {
          // Offset 2 is red in B, G, R, A. For slice 1 of level 0 the first texel is number 16, so
          // byte 66; checking the last texel too catches a slice that starts right but has the
          // wrong length.
          EXPECT_EQ(int(f * 16 + l * 4 + z), s[(z * side * side) * 4 + 2]) << "first texel of slice " << z;
          EXPECT_EQ(int(f * 16 + l * 4 + z), s[((z + 1) * side * side - 1) * 4 + 2]) << "last texel of slice " << z;
        }
      }
    // A device without cube or volume textures gets the first face or slice of each level.
    image::KeepFirstFaceOrSlice(&img);
    EXPECT_EQ(image::Shape::Plain, img.shape);
    ASSERT_EQ(3u, img.surfaces.size());
    for (uint32_t l = 0; l < 3; ++l) {
      // 16, 4 and 1 texels: a volume's level 0 must shrink from two slices, 128 bytes, to one of
      // 64.
      ASSERT_EQ(size_t(16 >> (2 * l)) * 4, img.surfaces[l].size());
      // Face 0 and slice 0 add nothing to the mark, so only the level's part is left.
      EXPECT_EQ(int(l * 4), img.surfaces[l][2]);
    }
  }
}

// Each case has one fault and enough else in order that the expected reason is the one reported.
TEST(DdsTest, DamagedOrUnsupportedFilesAreRefusedWithTheReason) {
  const PixelFormat argb = Masks(kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  auto file = [](Header h, size_t dataBytes) {
    std::vector<uint8_t> f = Begin(h);
    // The payload's content does not matter, only its length.
    f.resize(f.size() + dataBytes, 0x55);
    return f;
  };
  // The sound starting point: 8 x 8 texels of 4 bytes need exactly 256 bytes of data.
  Header plain;
  plain.width = plain.height = 8;
  plain.pf = argb;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> f = file(plain, 256);
    // Less than the 128 bytes of magic and header together.
    f.resize(100);
    cases.push_back({"header cut short", f, "shorter than a DDS header"});
  }
  Header h = plain;
  // Only the field lies; Begin still writes a header of the usual length.
  h.headerSize = 200;
  cases.push_back({"header size lies", file(h, 256), "header size 200"});
  h = plain;
  h.pfSize = 0;
  cases.push_back({"pixel format size lies", file(h, 256), "pixel format size 0"});
  // One byte short, so the size check must be exact.
  cases.push_back({"data cut short", file(plain, 255), "shorter than the 256 bytes"});
  h = plain;
  h.mips = 4;  // 8x8, 4x4, 2x2, 1x1 = 340 bytes
  cases.push_back({"levels beyond the data", file(h, 256), "shorter than the 340 bytes"});
  // An 8 x 8 image has 4 levels down to 1 x 1. The 4096 bytes are plenty, so the count itself must
  // be the reason.
  h.mips = 5;
  cases.push_back({"more levels than the chain", file(h, 4096), "mip count 5 exceeds the 4 levels"});
  h = plain;
  h.width = 0;
  cases.push_back({"zero width", file(h, 256), "zero size"});
  h = plain;
  h.height = 0;
  cases.push_back({"zero height", file(h, 256), "zero size"});
  h = plain;
  // The data is far too short as well, so the limit on dimensions has to be checked before the
  // length. The budget case below depends on the same order.
  h.width = 0x7FFFFFFF;
  cases.push_back({"enormous width", file(h, 256), "exceeds the largest texture"});
  h = plain;
  h.width = h.height = 16384;  // allowed by size, 1 GiB once decoded
  cases.push_back({"beyond the budget", file(h, 256), "more than the 256 MiB"});
  h = plain;
  h.caps2 = kVolume;
  h.depth = 0;
  cases.push_back({"volume of no depth", file(h, 256), "zero size"});
  h = plain;
  // Data for six faces is supplied, so the missing face flags are the only fault.
  h.caps2 = 0x200 | 0x400;  // +X only
  cases.push_back({"cube map without all faces", file(h, 256 * 6), "without all six faces"});
  h = plain;
  h.pf = Compressed(FourCC("ATI2"));
  cases.push_back({"unknown FourCC", file(h, 256), "unknown FourCC \"ATI2\""});
  // A code that is a plain number is reported in digits, where ATI2 above is quoted as letters.
  h.pf = Compressed(36);
  cases.push_back({"unknown format number", file(h, 4096), "unknown FourCC 36"});
  h.pf = {0x200, 0, 16};  // YUV
  cases.push_back({"YUV", file(h, 256), "unsupported pixel format"});
  // The masks fit in 12 bits, so the fault is the size alone, which is not a whole number of
  // bytes.
  h.pf = Masks(kPfRgb, 12, 0xF00, 0xF0, 0xF, 0);
  cases.push_back({"odd pixel size", file(h, 256), "12 bits"});
  // The red mask reaches bit 23 of a 16-bit pixel.
  h.pf = Masks(kPfRgb, 16, 0xFF0000, 0xFF00, 0xFF, 0);
  cases.push_back({"masks wider than the pixel", file(h, 256), "masks wider"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::TextureImage img;
    std::string error;
    EXPECT_FALSE(image::DecodeTexture(c.bytes.data(), c.bytes.size(), image::DecodeLimits{}, &img, &error));
    // Matched as a part of the message, so the text around the reason may change freely.
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    // A refused file must leave no surfaces behind for a caller to use by mistake.
    EXPECT_TRUE(img.surfaces.empty());
  }
}
