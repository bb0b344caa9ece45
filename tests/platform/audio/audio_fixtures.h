// Small music files made at test time: signals encoded by libsndfile into any
// of its formats, and a generated ProTracker module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio_fixtures {

using Bytes = std::vector<uint8_t>;

// A sampled format the tests encode into.
struct SampledFormat {
  const char* name;  // for test names: "wav", "flac", "vorbis", "opus", "mp3"
  int sfFormat;      // libsndfile major | subtype
  int rate;          // a rate the codec accepts
};
// WAV, FLAC, Ogg Vorbis, Ogg Opus and MP3.
const std::vector<SampledFormat>& SampledFormats();

// A rising sine sweep (so a shift in time shows as a different waveform),
// interleaved, amplitude 0.5, the same on every channel.
std::vector<float> Sweep(int rate, int channels, double seconds);
// Silence (encodes fast and small, for tests that only need a long file).
std::vector<float> Silence(int rate, int channels, double seconds);

// Encodes interleaved frames into a file image; empty when libsndfile refuses.
Bytes Encode(const SampledFormat& format, int channels, const std::vector<float>& frames);

// A 4-channel ProTracker module ("M.K.") of `orders` plays of one 64-row
// pattern at speed 6 / 125 BPM, i.e. 7.68 s per order.
Bytes MakeModule(int orders);

// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace audio_fixtures
