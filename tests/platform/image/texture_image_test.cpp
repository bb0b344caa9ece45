// The other files the texture loader reads: Radiance HDR, PFM, PPM/PGM, DIB, and the size
// checks made before any file's pixels are decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "platform/image/texture_image.h"

namespace {

// Builds small image files in memory, passes them to image::DecodeTexture and compares the format,
// size and texels that come back. Float files are read back one channel at a time through FloatAt,
// 8-bit files are compared as whole BGRA byte vectors, and the last test passes files that must be
// refused with a message. Decode is the shared path for files expected to succeed. Append receives
// the output of stb's writers, which may call it many times for one file, so it adds to the vector
// and never clears it.
void Append(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The bytes in b are in host order, so the flag means what it says on a little-endian host.
// Swapping the outer and inner pairs turns 0.5f from 00 00 00 3F into 3F 00 00 00.
void PutFloat(std::vector<uint8_t>& out, float f, bool little) {
  uint8_t b[4];
  std::memcpy(b, &f, 4);
  if (!little) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
  out.insert(out.end(), b, b + 4);
}

// A texel is four floats, 16 bytes, so texel 1, channel 2 starts at byte 24. Nothing is checked
// here: the image must be RGBA32F and hold that texel.
float FloatAt(const image::TextureImage& img, size_t texel, int channel) {
  float f;
  std::memcpy(&f, img.surfaces[0].data() + texel * 16 + channel * 4, 4);
  return f;
}

image::TextureImage Decode(const std::vector<uint8_t>& file) {
  image::TextureImage img;
  std::string error;
  // ASSERT_TRUE cannot be used in a function that returns a value, so after a failure the caller
  // goes on with whatever img holds.
  EXPECT_TRUE(image::DecodeTexture(file.data(), file.size(), image::DecodeLimits{}, &img, &error)) << error;
  return img;
}

}  // namespace

TEST(TextureImageTest, FloatFilesBecomeFloatTexturesRowsTopFirst) {
  // PFM stores its bottom row first; the scale's sign gives the byte order.
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    std::vector<uint8_t> pfm = Bytes(std::string("PF\n1 2\n") + (little ? "-1.0" : "1.0") + "\n");
    for (float f : {0.25f, 0.5f, 0.75f}) PutFloat(pfm, f, little);  // bottom row
    for (float f : {2.0f, 4.0f, 8.0f}) PutFloat(pfm, f, little);    // top row
    image::TextureImage img = Decode(pfm);
    ASSERT_EQ(image::TexelFormat::RGBA32F, img.format);
    ASSERT_EQ(1u, img.width);
    ASSERT_EQ(2u, img.height);
    EXPECT_EQ(2.0f, FloatAt(img, 0, 0));
    EXPECT_EQ(8.0f, FloatAt(img, 0, 2));
    EXPECT_EQ(0.25f, FloatAt(img, 1, 0));
    // PFM stores three channels; alpha is filled in as 1.
    EXPECT_EQ(1.0f, FloatAt(img, 1, 3));
  }
  // This header is parted by spaces instead of newlines, and each texel has one float that must be
  // copied to red, green and blue.
  std::vector<uint8_t> grey = Bytes("Pf 2 1 -1\n");
  PutFloat(grey, 3.0f, true);
  PutFloat(grey, -1.5f, true);
  image::TextureImage g = Decode(grey);
  EXPECT_EQ(-1.5f, FloatAt(g, 1, 0));
  EXPECT_EQ(-1.5f, FloatAt(g, 1, 2));

  // Radiance RGBE, written by stb's own writer, keeps values above 1.
  const float hdr[] = {4.0f, 1.0f, 0.5f, 0.0f, 0.0f, 16.0f};
  std::vector<uint8_t> file;
  ASSERT_TRUE(stbi_write_hdr_to_func(Append, &file, 2, 1, 3, hdr));
  image::TextureImage img = Decode(file);
  ASSERT_EQ(image::TexelFormat::RGBA32F, img.format);
  // The channels of an RGBE pixel share one exponent. With 4.0 as the largest, values move in
  // steps of 8/256 = 0.03125, hence the tolerances.
  EXPECT_NEAR(4.0f, FloatAt(img, 0, 0), 0.05f);
  EXPECT_NEAR(0.5f, FloatAt(img, 0, 2), 0.01f);
  EXPECT_NEAR(16.0f, FloatAt(img, 1, 2), 0.1f);
  EXPECT_EQ(1.0f, FloatAt(img, 1, 3));
}

TEST(TextureImageTest, PortableMapsAndDibsDecodeToBgra) {
  std::vector<uint8_t> ppm = Bytes("P6\n2 1\n255\n");
  ppm.insert(ppm.end(), {200, 100, 50, 1, 2, 3});
  std::vector<uint8_t> pgm = Bytes("P5 2 1 255\n");
  pgm.insert(pgm.end(), {7, 250});
  // A DIB is a BMP file without its 14-byte file header.
  const uint8_t rgb[] = {200, 100, 50, 1, 2, 3};
  std::vector<uint8_t> bmp;
  ASSERT_TRUE(stbi_write_bmp_to_func(Append, &bmp, 2, 1, 3, rgb));
  std::vector<uint8_t> dib(bmp.begin() + 14, bmp.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::vector<uint8_t> bgra;
  } cases[] = {
      {"ppm", ppm, {50, 100, 200, 255, 3, 2, 1, 255}},
      {"pgm", pgm, {7, 7, 7, 255, 250, 250, 250, 255}},
      {"dib", dib, {50, 100, 200, 255, 3, 2, 1, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::TextureImage img = Decode(c.file);
    EXPECT_EQ(image::TexelFormat::BGRA8, img.format);
    EXPECT_EQ(2u, img.width);
    EXPECT_EQ(c.bgra, img.surfaces[0]);
  }
}

TEST(TextureImageTest, SizesAreCheckedBeforeThePixelsAreDecoded) {
  // A PNG header stating 16384 x 16384 (a gigabyte of texels) over a few bytes of data.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // The 64 bytes added are also far fewer than the 1,200,000 this width needs, so the expected
  // message shows that the width is checked before the length.
  std::vector<uint8_t> pfm = Bytes("PF\n100000 1\n-1\n");
  pfm.resize(pfm.size() + 64);
  std::vector<uint8_t> shortPfm = Bytes("PF\n4 4\n-1\n");
  // One byte less than the 192 that 4 x 4 texels of three floats take.
  shortPfm.resize(shortPfm.size() + 4 * 4 * 12 - 1);
  // The second PNG case raises the other limit to 2^40, so that only the 4096 limit can refuse it.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    image::DecodeLimits limits;
    const char* reason;
  } cases[] = {
      {"png over the budget", png, {}, "more than the 256 MiB"},
      {"png over the device size", png, {4096, 1ull << 40}, "exceeds the largest texture of 4096"},
      {"pfm over the device size", pfm, {}, "exceeds the largest texture"},
      {"pfm cut short", shortPfm, {}, "shorter than"},
      {"not an image", Bytes("definitely not a picture"), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    image::TextureImage img;
    std::string error;
    EXPECT_FALSE(image::DecodeTexture(c.file.data(), c.file.size(), c.limits, &img, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
  }
}
