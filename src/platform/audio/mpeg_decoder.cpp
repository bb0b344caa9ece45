// platform/audio/mpeg_decoder: MP3 (MPEG audio layers I-III) through libmpg123.
//
// libsndfile recognises MP3 and decodes it with libmpg123 too, but it gives
// libmpg123 no say in how far to decode ahead of a seek, and its 1.2.0 version
// (Debian 12) then delivers thousands of frames of silence before the signal
// resumes. Driven directly, with gapless decoding, a scanned frame index and
// enough frames decoded ahead, libmpg123 seeks exactly.
#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/decoder.h"

namespace audio {
namespace {

// Enough for the largest bit reservoir at the lowest bit rate (8 kbit/s at
// 8 kHz gives frames of about 36 bytes).
constexpr long kSeekPreFrames = 16;

struct MemoryFile {
  const unsigned char* data = nullptr;
  off_t size = 0;
  off_t pos = 0;
};

ssize_t FileRead(void* user, void* out, size_t count) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->pos >= f->size) return 0;
  size_t n = std::min<size_t>(count, static_cast<size_t>(f->size - f->pos));
  std::memcpy(out, f->data + f->pos, n);
  f->pos += static_cast<off_t>(n);
  return static_cast<ssize_t>(n);
}

off_t FileSeek(void* user, off_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(user);
  off_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  if (base + offset < 0) return -1;
  f->pos = base + offset;
  return f->pos;
}

class MpegDecoder final : public Decoder {
 public:
  MpegDecoder(const void* data, size_t size) {
    file_.data = static_cast<const unsigned char*>(data);
    file_.size = static_cast<off_t>(size);
  }
  ~MpegDecoder() override {
    if (mh_) {
      mpg123_close(mh_);
      mpg123_delete(mh_);
    }
  }

  bool Open() {
    mh_ = mpg123_new(nullptr, nullptr);
    if (!mh_) return false;
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    // Layer III frames borrow bits from up to 511 bytes of earlier frames; at
    // low bit rates that reaches many frames back, and frames decoded without
    // it come out silent. Decoding this many frames ahead of a seek target
    // refills that reservoir (a few milliseconds of work per seek).
    mpg123_param(mh_, MPG123_PREFRAMES, kSeekPreFrames, 0);
    // Float output at whatever rate and layout the file has.
    mpg123_format_none(mh_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
      mpg123_format(mh_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_replace_reader_handle(mh_, FileRead, FileSeek, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(mh_, &file_) != MPG123_OK) return false;
    // The scan builds the frame index that exact seeking and the length rely on.
    if (mpg123_scan(mh_) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate <= 0) return false;
    // Keep the format fixed from here on.
    mpg123_format_none(mh_);
    mpg123_format(mh_, rate, channels, MPG123_ENC_FLOAT_32);
    rate_ = static_cast<int>(rate);
    channels_ = channels;
    off_t length = mpg123_length(mh_);
    length_ = length > 0 ? static_cast<uint64_t>(length) : kUnknownLength;
    return true;
  }

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  uint64_t LengthFrames() const override { return length_; }

  size_t Read(float* out, size_t frames) override {
    const size_t frameBytes = sizeof(float) * channels_;
    size_t done = 0;
    while (done < frames) {
      size_t got = 0;
      int r = mpg123_read(mh_, reinterpret_cast<unsigned char*>(out + done * channels_),
                          (frames - done) * frameBytes, &got);
      done += got / frameBytes;
      if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && got > 0)) continue;
      if (r != MPG123_OK || got == 0) break;
    }
    return done;
  }

  bool Seek(uint64_t frame) override {
    if (length_ != kUnknownLength && frame > length_) return false;
    return mpg123_seek(mh_, static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
  }

  const char* FormatName() const override { return "mpeg"; }

 private:
  MemoryFile file_;
  mpg123_handle* mh_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  uint64_t length_ = kUnknownLength;
};

}  // namespace

std::unique_ptr<Decoder> OpenMpegDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  auto d = std::make_unique<MpegDecoder>(data, size);
  if (!d->Open()) return nullptr;
  return d;
}

}  // namespace audio
