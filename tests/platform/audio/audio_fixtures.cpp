// Test music files: libsndfile encoding into memory and a hand-built MOD.
#include "audio_fixtures.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace audio_fixtures {
namespace {

// A growable file image for libsndfile's virtual I/O in write mode.
struct MemoryOut {
  // The length of this vector is the file size reported to libsndfile.
  Bytes bytes;
  // One position serves both reads and writes, and a seek may leave it beyond the end of the
  // bytes.
  sf_count_t pos = 0;
};

// The void pointer is the last argument given to sf_open_virtual, here the MemoryOut.
sf_count_t OutLength(void* u) { return static_cast<sf_count_t>(static_cast<MemoryOut*>(u)->bytes.size()); }
// A target before the start returns -1 and leaves the position alone. Seeking past the end is
// allowed, and the next write fills the gap with zeros.
sf_count_t OutSeek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<MemoryOut*>(u);
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? OutLength(u) : 0;
  if (base + offset < 0) return -1;
  m->pos = base + offset;
  return m->pos;
}
// Near the end the count is cut short: with 100 bytes, position 90 and a request for 20, it
// returns 10.
sf_count_t OutRead(void* out, sf_count_t count, void* u) {
  auto* m = static_cast<MemoryOut*>(u);
  sf_count_t size = OutLength(u);
  if (m->pos >= size) return 0;
  sf_count_t n = std::min(count, size - m->pos);
  std::memcpy(out, m->bytes.data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}
// Grows the image only when the write passes its end. Writing 4 bytes at position 40 of 100
// overwrites in place, which lets a header be updated once the audio length is known.
sf_count_t OutWrite(const void* in, sf_count_t count, void* u) {
  auto* m = static_cast<MemoryOut*>(u);
  if (m->bytes.size() < static_cast<size_t>(m->pos + count)) m->bytes.resize(m->pos + count);
  std::memcpy(m->bytes.data() + m->pos, in, static_cast<size_t>(count));
  m->pos += count;
  return count;
}
sf_count_t OutTell(void* u) { return static_cast<MemoryOut*>(u)->pos; }

// MOD files store words high byte first. The buffer must already hold both bytes, and bits above
// the sixteenth are dropped.
void PutBigEndian16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

const std::vector<SampledFormat>& SampledFormats() {
  static const std::vector<SampledFormat> formats = {
      {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000},
      {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000},
      {"vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000},
      {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 8000},
      {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000},
  };
  return formats;
}

// Returns interleaved frames with the same sample in every channel: 0.5 seconds at 8000 Hz in
// stereo is 4000 frames, or 8000 floats.
std::vector<float> Sweep(int rate, int channels, double seconds) {
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<float> out(frames * channels);
  double phase = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double hz = 200.0 + 300.0 * t;  // stays well below Nyquist at 8 kHz for a few seconds
    // The phase is summed step by step because the pitch changes. Using sin(2 * pi * hz * t)
    // instead would make the heard pitch climb twice as fast.
    phase += 2.0 * M_PI * hz / rate;
    float v = static_cast<float>(0.5 * std::sin(phase));
    for (int c = 0; c < channels; ++c) out[i * channels + c] = v;
  }
  return out;
}

std::vector<float> Silence(int rate, int channels, double seconds) {
  return std::vector<float>(static_cast<size_t>(seconds * rate) * channels, 0.0f);
}

// Expects interleaved samples and returns empty bytes if opening or any write fails, so callers
// can test for emptiness.
Bytes Encode(const SampledFormat& format, int channels, const std::vector<float>& frames) {
  MemoryOut out;
  // The callbacks must stand in the order of the struct's fields: length, seek, read, write, tell.
  SF_VIRTUAL_IO io{OutLength, OutSeek, OutRead, OutWrite, OutTell};
  SF_INFO info{};
  info.samplerate = format.rate;
  info.channels = channels;
  info.format = format.sfFormat;
  SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &out);
  if (!sf) return {};
  // In blocks: libvorbis takes each write as one analysis buffer and fails on huge ones.
  const sf_count_t count = static_cast<sf_count_t>(frames.size() / channels);
  bool ok = true;
  // For 10000 frames the blocks are 4096, 4096 and 1808. A short write ends the loop.
  for (sf_count_t at = 0; ok && at < count; at += 4096) {
    sf_count_t n = std::min<sf_count_t>(4096, count - at);
    ok = sf_writef_float(sf, frames.data() + at * channels, n) == n;
  }
  // Closing comes before the bytes are read, since it flushes the encoder and completes the file.
  sf_close(sf);
  return ok ? out.bytes : Bytes{};
}

// Repeats a single pattern, so a larger order count makes a longer song while the file stays at
// 1084 + 1024 + 64 = 2172 bytes. The count is stored in one byte and the order table has 128
// entries.
Bytes MakeModule(int orders) {
  constexpr size_t kHeader = 20 + 31 * 30 + 2 + 128 + 4;  // 1084
  // 64 rows of 4 channels with 4 bytes per cell.
  constexpr size_t kPattern = 64 * 4 * 4;
  constexpr unsigned kSampleBytes = 64;
  Bytes b(kHeader + kPattern + kSampleBytes, 0);
  std::memcpy(b.data(), "fixture", 7);
  // Sample 1: one looping cycle of a square wave.
  size_t s = 20;
  std::memcpy(b.data() + s, "square", 6);
  PutBigEndian16(b, s + 22, kSampleBytes / 2);  // length in words
  b[s + 25] = 64;                               // volume
  PutBigEndian16(b, s + 26, 0);                 // loop start
  PutBigEndian16(b, s + 28, kSampleBytes / 2);  // loop length
  for (int i = 1; i < 31; ++i) PutBigEndian16(b, 20 + i * 30 + 28, 1);  // unused: no loop
  size_t songAt = 20 + 31 * 30;
  b[songAt] = static_cast<uint8_t>(orders);
  b[songAt + 1] = 127;
  // Order table all pattern 0.
  std::memcpy(b.data() + songAt + 2 + 128, "M.K.", 4);
  // Pattern 0: a note on channel 0 every four rows, alternating two pitches.
  size_t p = kHeader;
  // A row takes 16 bytes, and only its first cell is filled. Row 0 gets period 320, row 4 gets
  // 428, and so on; a smaller period sounds higher.
  for (int row = 0; row < 64; row += 4) {
    unsigned period = (row / 4) % 2 ? 428 : 320;
    size_t cell = p + static_cast<size_t>(row) * 16;
    b[cell] = static_cast<uint8_t>(period >> 8);  // sample 1: high nibble 0
    b[cell + 1] = static_cast<uint8_t>(period & 0xFF);
    b[cell + 2] = 0x10;  // sample 1, no effect
  }
  size_t data = kHeader + kPattern;
  // Samples are signed bytes, so 0x40 is +64 and 0xC0 is -64, with 32 bytes of each.
  for (unsigned i = 0; i < kSampleBytes; ++i) b[data + i] = i < kSampleBytes / 2 ? 0x40 : 0xC0;
  return b;
}

// Replaces an existing file. If opening fails, the write does nothing and the result is false.
bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace audio_fixtures
