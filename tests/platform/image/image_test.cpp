// Decoding from memory in each format the content uses, and PNG writing.
#include <unistd.h>
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <stb/stb_image_write.h>

namespace {

// The callback for stb's writers, with the output vector as its context. It appends because a
// writer may hand over one file in several pieces.
void Append(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// 8 x 4 pixels, flat colour blocks (JPEG keeps flat areas close), alpha 255.
std::vector<uint8_t> Picture() {
  // Three bytes per pixel, 96 in all. Red differs between left and right and blue between top and
  // bottom, so a flip on either axis or swapped channels shows at the corners.
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) rgb.insert(rgb.end(), {static_cast<uint8_t>(x < 4 ? 200 : 40), 100,
                                                       static_cast<uint8_t>(y < 2 ? 30 : 220)});
  return rgb;
}

}  // namespace

TEST(ImageTest, DecodesEachFormatIntoBgraRowsTopFirst) {
  std::vector<uint8_t> rgb = Picture();
  struct Case {
    const char* name;
    // The lambdas below capture nothing, which lets them convert to this plain function pointer.
    int (*write)(std::vector<uint8_t>*, const std::vector<uint8_t>&);
    int tolerance;
  } cases[] = {
      {"png", [](std::vector<uint8_t>* o, const std::vector<uint8_t>& p) {
         // The last argument is the row stride: 8 pixels of 3 bytes.
         return stbi_write_png_to_func(Append, o, 8, 4, 3, p.data(), 24); }, 0},
      {"bmp", [](std::vector<uint8_t>* o, const std::vector<uint8_t>& p) {
         return stbi_write_bmp_to_func(Append, o, 8, 4, 3, p.data()); }, 0},
      {"tga", [](std::vector<uint8_t>* o, const std::vector<uint8_t>& p) {
         return stbi_write_tga_to_func(Append, o, 8, 4, 3, p.data()); }, 0},
      {"jpg", [](std::vector<uint8_t>* o, const std::vector<uint8_t>& p) {
         // Even at quality 100 JPEG is lossy, so it alone gets a tolerance.
         return stbi_write_jpg_to_func(Append, o, 8, 4, 3, p.data(), 100); }, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file;
    ASSERT_TRUE(c.write(&file, rgb));
    int w = 0, h = 0;
    ASSERT_TRUE(image::ReadInfo(file.data(), file.size(), &w, &h));
    EXPECT_EQ(8, w);
    EXPECT_EQ(4, h);
    image::Image img;
    ASSERT_TRUE(image::Decode(file.data(), file.size(), &img));
    ASSERT_EQ(8u * 4u * 4u, img.bgra.size());
    // In rows of 8 the corners are 0 and 7 at the top, 24 and 31 at the bottom.
    for (int i : {0, 7, 24, 31}) {  // corners
      // The source is R, G, B and the result B, G, R, A, so offsets 0 and 2 trade places.
      EXPECT_NEAR(rgb[i * 3 + 2], img.bgra[i * 4 + 0], c.tolerance) << i;
      EXPECT_NEAR(rgb[i * 3 + 1], img.bgra[i * 4 + 1], c.tolerance) << i;
      EXPECT_NEAR(rgb[i * 3 + 0], img.bgra[i * 4 + 2], c.tolerance) << i;
      // The files carry no alpha, so it must be filled in as opaque, exactly, even for JPEG.
      EXPECT_EQ(255, img.bgra[i * 4 + 3]);
    }
  }
}

TEST(ImageTest, RejectsWhatIsNotAnImage) {
  const char junk[] = "definitely not a picture";
  image::Image img;
  std::string error;
  EXPECT_FALSE(image::Decode(junk, sizeof junk, &img, &error));
  EXPECT_FALSE(error.empty());
  // Empty input must be refused too, here without asking for a reason.
  EXPECT_FALSE(image::Decode(nullptr, 0, &img));
  int w, h;
  EXPECT_FALSE(image::ReadInfo(junk, sizeof junk, &w, &h));
}

TEST(ImageTest, WritePngRoundTrips) {
  // The process id keeps test runs at the same time from sharing a file.
  auto path = (std::filesystem::temp_directory_path() / ("dp_image_test_" + std::to_string(getpid()) + ".png")).string();
  const uint8_t rgba[8] = {1, 2, 3, 4, 250, 251, 252, 253};
  ASSERT_TRUE(image::WritePng(path, 2, 1, rgba));
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  image::Image img;
  ASSERT_TRUE(image::Decode(bytes.data(), bytes.size(), &img));
  // Red and blue swapped for each pixel. Alphas 4 and 253 must survive with the colours not scaled
  // by them.
  const uint8_t bgra[8] = {3, 2, 1, 4, 252, 251, 250, 253};
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 8), img.bgra);
  EXPECT_FALSE(image::WritePng("/nonexistent-dir/x.png", 2, 1, rgba));
}

// Covers a path that cannot be opened and one that opens but refuses the data. A buffered write
// this small may fail only when flushed, so the flush has to be checked as well.
TEST(ImageTest, AWriteThatFailsIsSeenWithItsReason) {
  const uint8_t rgba[8] = {1, 2, 3, 4, 250, 251, 252, 253};
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"/nonexistent-dir/x.png", "No such file or directory"},
      // Every write fails as on a full disk; the device itself stays.
      {"/dev/full", "No space left on device"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(image::WritePng(c.path, 2, 1, rgba, &why)) << c.path;
    EXPECT_EQ(why, c.reason) << c.path;
  }
  // A cleanup that deleted the target after a failed write could remove the device node when run
  // with enough rights.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}
