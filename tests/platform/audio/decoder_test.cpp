// Decoders over generated files of every supported kind: format detection,
// length, and that a seek lands on exactly the frame asked for.
#include "platform/audio/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "audio_fixtures.h"

namespace {

using audio_fixtures::Bytes;

struct Case {
  std::string name;
  Bytes bytes;
  const char* backend;
  uint64_t frames;  // expected length, 0 when only roughly known
};

// Largest RMS difference allowed between frames read after a seek and the
// same frames decoded straight through: float rounding only. Every backend,
// lossy ones included, must land on the very frame.
constexpr double kExact = 1e-6;

// Three seconds of sweep in every sampled format plus a two-order module.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> out;
    for (const auto& f : audio_fixtures::SampledFormats()) {
      bool lossless = std::string(f.name) == "wav" || std::string(f.name) == "flac";
      Bytes bytes = audio_fixtures::Encode(f, 2, audio_fixtures::Sweep(f.rate, 2, 3.0));
      std::string name = f.name;
      const char* backend = name == "vorbis" ? "vorbis" : name == "mp3" ? "mpeg" : "sndfile";
      out.push_back({f.name, bytes, backend, lossless ? uint64_t(3 * f.rate) : 0});
    }
    out.push_back({"mod", audio_fixtures::MakeModule(2), "module", 0});
    return out;
  }();
  return cases;
}

std::vector<float> DecodeAll(audio::Decoder& d) {
  std::vector<float> all;
  std::vector<float> chunk(777 * d.Channels());
  while (size_t n = d.Read(chunk.data(), 777)) all.insert(all.end(), chunk.begin(), chunk.begin() + n * d.Channels());
  return all;
}

TEST(AudioDecoder, OpensEveryFormatWithItsLength) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    auto d = audio::OpenDecoder(c.bytes.data(), c.bytes.size());
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->FormatName(), c.backend);
    EXPECT_GE(d->Channels(), 1);
    EXPECT_LE(d->Channels(), 2);
    ASSERT_NE(d->LengthFrames(), audio::kUnknownLength);
    double seconds = double(d->LengthFrames()) / d->SampleRate();
    if (c.frames) {
      EXPECT_EQ(d->LengthFrames(), c.frames);
    } else if (c.name == "mod") {
      EXPECT_NEAR(seconds, 2 * 7.68, 0.05);
    } else {
      EXPECT_NEAR(seconds, 3.0, 0.1);  // codecs pad to their frame size
    }
    // The stated length is what decoding delivers.
    std::vector<float> all = DecodeAll(*d);
    EXPECT_NEAR(double(all.size() / d->Channels()), double(d->LengthFrames()), d->SampleRate() * 0.01);
  }
}

TEST(AudioDecoder, SeekLandsOnTheExactFrame) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto straight = audio::OpenDecoder(c.bytes.data(), c.bytes.size());
    ASSERT_NE(straight, nullptr);
    std::vector<float> all = DecodeAll(*straight);
    const int ch = straight->Channels();
    const uint64_t rate = straight->SampleRate();
    auto d = audio::OpenDecoder(c.bytes.data(), c.bytes.size());
    // Forward, backward and into the middle of a codec block.
    for (uint64_t target : {rate * 2 + 123, rate / 3 + 1, rate + 7}) {
      SCOPED_TRACE(target);
      ASSERT_TRUE(d->Seek(target));
      const size_t n = 512;
      std::vector<float> got(n * ch);
      ASSERT_EQ(d->Read(got.data(), n), n);
      double sum = 0.0;
      for (size_t i = 0; i < n * ch; ++i) {
        double e = got[i] - all[target * ch + i];
        sum += e * e;
      }
      EXPECT_LE(std::sqrt(sum / double(n * ch)), kExact);
    }
    EXPECT_FALSE(d->Seek(d->LengthFrames() + 1));
  }
}

TEST(AudioDecoder, RefusesWhatIsNotMusic) {
  Bytes ogg = Cases()[2].bytes;  // vorbis
  Bytes mod = audio_fixtures::MakeModule(1);
  const std::string text = "this is a text file, not a song\n";
  struct Bad {
    const char* name;
    Bytes bytes;
  } bad[] = {
      {"text", Bytes(text.begin(), text.end())},
      {"truncated ogg", Bytes(ogg.begin(), ogg.begin() + 60)},
      {"zeros", Bytes(4096, 0)},
      {"mod header only", Bytes(mod.begin(), mod.begin() + 600)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(audio::OpenDecoder(b.bytes.data(), b.bytes.size()), nullptr);
  }
  EXPECT_EQ(audio::OpenDecoder(nullptr, 0), nullptr);
}

}  // namespace

namespace {

// The bundled soundtrack: Ogg Vorbis, as long as the demo (its end_time), with a beat every
// half second.
TEST(AudioDecoder, SampleSoundtrackHasItsLengthAndBeat) {
  std::ifstream config(std::string(DP_SOURCE_DIR) + "/sample/config.xml");
  ASSERT_TRUE(config);
  const std::string text((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
  const size_t at = text.find("<end_time>");
  ASSERT_NE(at, std::string::npos);
  const double endTime = std::atof(text.c_str() + at + std::strlen("<end_time>"));
  std::ifstream in(std::string(DP_SOURCE_DIR) + "/sample/music.ogg", std::ios::binary);
  ASSERT_TRUE(in);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto d = audio::OpenDecoder(bytes.data(), bytes.size());
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->FormatName(), "vorbis");
  double seconds = double(d->LengthFrames()) / d->SampleRate();
  EXPECT_NEAR(seconds, endTime, 0.05) << "the music ends with the demo";

  // Onset strength per 10 ms over the first 30 s; a 120 BPM beat correlates
  // far better at a 500 ms lag than at lags between beats.
  const int ch = d->Channels();
  const size_t hop = d->SampleRate() / 100;
  std::vector<float> block(hop * ch);
  std::vector<double> onset;
  double last = 0.0;
  for (int i = 0; i < 3000 && d->Read(block.data(), hop) == hop; ++i) {
    double sum = 0.0;
    for (float v : block) sum += double(v) * v;
    double level = std::sqrt(sum / block.size());
    onset.push_back(std::max(0.0, level - last));
    last = level;
  }
  auto correlation = [&](size_t lag) {
    double c = 0.0;
    for (size_t i = 0; i + lag < onset.size(); ++i) c += onset[i] * onset[i + lag];
    return c;
  };
  EXPECT_GT(correlation(50), 3.0 * correlation(37));
  EXPECT_GT(correlation(50), 3.0 * correlation(63));
}

}  // namespace
