// The sample demo's golden pictures: the real player renders the sample headless on the
// stepped clock at 320 x 180, one frame a second, and the frames at the times listed in
// tests/golden/goldens.txt are compared with the reference pictures beside that list.
// scripts/bless-golden.sh writes them again when the look changes on purpose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "support/player_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// How close a frame must come to its reference. A pixel counts as different when one of its
// R, G, B bytes is more than kPixelTolerance away; at most kMaxDifferentShare of the pixels
// may differ, and the PSNR over R, G, B must reach kPsnrFloorDb. Runs of one build give
// identical pictures (checked below); the margins leave room for another Mesa release's
// rounding, not for a changed look.
constexpr int kPixelTolerance = 8;
constexpr double kMaxDifferentShare = 0.002;
constexpr double kPsnrFloorDb = 40.0;

struct Golden {
  int second = 0;
  std::string file;
};

fs::path GoldenDir() { return fs::path(DP_SOURCE_DIR) / "tests" / "golden"; }

std::vector<Golden> ReadGoldenList() {
  std::vector<Golden> list;
  std::ifstream in(GoldenDir() / "goldens.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Golden g;
    if (words >> g.second >> g.file) list.push_back(g);
  }
  return list;
}

// Starts the player in the sample folder, capturing `frames` seconds into `out`.
PlayerProcess StartCapture(const fs::path& out, int frames, const fs::path& errFile) {
  PlayerProcess::Launch launch;
  launch.dir = fs::path(DP_SOURCE_DIR) / "sample";
  launch.args = {"--headless",      "--quiet", "--capture", out.string(), "--capture-size",       "320x180",
                 "--capture-fps", "1",       "--frames",  std::to_string(frames), "-auto"};
  launch.stderrFile = errFile;
  return PlayerProcess(launch);
}

bool ReadPng(const fs::path& path, image::Image* img) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !bytes.empty() && image::Decode(bytes.data(), bytes.size(), img);
}

struct Comparison {
  double psnr = 0;            // dB; infinity for identical pictures
  double differentShare = 0;  // share of pixels with a byte beyond the tolerance
  int largest = 0;            // largest byte difference
};

Comparison Compare(const image::Image& a, const image::Image& b) {
  Comparison c;
  double squares = 0;
  size_t different = 0, pixels = a.bgra.size() / 4;
  for (size_t i = 0; i + 3 < a.bgra.size(); i += 4) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      int d = std::abs(static_cast<int>(a.bgra[i + k]) - static_cast<int>(b.bgra[i + k]));
      squares += static_cast<double>(d) * d;
      worst = std::max(worst, d);
    }
    c.largest = std::max(c.largest, worst);
    different += worst > kPixelTolerance;
  }
  double mse = squares / static_cast<double>(pixels * 3);
  c.psnr = mse == 0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
  c.differentShare = static_cast<double>(different) / static_cast<double>(pixels);
  return c;
}

std::string FrameName(int second) {
  char n[32];
  std::snprintf(n, sizeof n, "frame_%05d.png", second);
  return n;
}

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_golden");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(GoldenTest, SampleFramesMatchTheirGoldenPicturesAndRepeatExactly) {
  std::vector<Golden> goldens = ReadGoldenList();
  ASSERT_EQ(goldens.size(), 7u) << "one golden picture per section of the sample (each game its own)";
  int last = 0;
  for (const Golden& g : goldens) last = std::max(last, g.second);
  // Two runs side by side: the second shows that a run repeats the first bit for bit.
  fs::path a = dir_ / "a", b = dir_ / "b";
  PlayerProcess pa = StartCapture(a, last + 1, dir_ / "a.err");
  PlayerProcess pb = StartCapture(b, last + 1, dir_ / "b.err");
  const int codeA = pa.Finish(), codeB = pb.Finish();
  ASSERT_EQ(codeA, 0) << pa.Stderr();
  ASSERT_EQ(codeB, 0) << pb.Stderr();
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.file + " at " + std::to_string(g.second) + " s");
    image::Image ref, first, second;
    ASSERT_TRUE(ReadPng(GoldenDir() / g.file, &ref)) << "missing golden picture; run scripts/bless-golden.sh";
    ASSERT_TRUE(ReadPng(a / FrameName(g.second), &first));
    ASSERT_TRUE(ReadPng(b / FrameName(g.second), &second));
    ASSERT_EQ(ref.width, 320);
    ASSERT_EQ(ref.height, 180);
    ASSERT_EQ(first.width, ref.width);
    ASSERT_EQ(first.height, ref.height);
    EXPECT_EQ(first.bgra, second.bgra) << "two runs of one build drew different pictures";
    Comparison c = Compare(first, ref);
    EXPECT_GE(c.psnr, kPsnrFloorDb) << "largest difference " << c.largest;
    EXPECT_LE(c.differentShare, kMaxDifferentShare)
        << c.differentShare * 100 << "% of the pixels differ by more than " << kPixelTolerance;
  }
}

// The comparison itself: a picture matches itself, and a change a viewer would see (a tenth
// brighter everywhere) fails both limits.
TEST(GoldenCompareTest, AVisibleChangeFailsBothLimits) {
  std::vector<Golden> goldens = ReadGoldenList();
  ASSERT_FALSE(goldens.empty());
  image::Image ref;
  ASSERT_TRUE(ReadPng(GoldenDir() / goldens[0].file, &ref));
  Comparison same = Compare(ref, ref);
  EXPECT_TRUE(std::isinf(same.psnr));
  EXPECT_EQ(same.differentShare, 0.0);
  image::Image brighter = ref;
  for (size_t i = 0; i < brighter.bgra.size(); ++i)
    if (i % 4 != 3) brighter.bgra[i] = static_cast<uint8_t>(std::min(255, brighter.bgra[i] + 25));
  Comparison c = Compare(brighter, ref);
  EXPECT_LT(c.psnr, kPsnrFloorDb);
  EXPECT_GT(c.differentShare, kMaxDifferentShare);
}

}  // namespace
