// platform/audio/vorbis_decoder: Ogg Vorbis through libvorbisfile.
//
// libsndfile recognises Ogg Vorbis and would decode it too, but its seeking
// (1.2.0, the Debian 12 version) lands thousands of frames away from the frame
// asked for; ov_pcm_seek is exact, and the position must be.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/decoder.h"

namespace audio {
namespace {

// Decodes Ogg Vorbis data held in the caller's memory into interleaved float frames. FileRead,
// FileSeek and FileTell present the block to libvorbisfile as a file and share one position in
// MemoryFile. The bytes are not copied, so they must outlive the decoder. Open has to succeed
// before Read or Seek, because it fills the library handle and the channel count they use;
// OpenVorbisDecoder hands out a decoder on that condition.
struct MemoryFile {
  const unsigned char* data = nullptr;
  ogg_int64_t size = 0;
  ogg_int64_t pos = 0;
};

// Counts in whole items, as fread does: with 10 bytes left, size 4 and count 5 it delivers 2 items
// and moves pos by 8.
size_t FileRead(void* out, size_t size, size_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  if (size == 0 || f->pos >= f->size) return 0;
  size_t items = std::min<ogg_int64_t>(count, (f->size - f->pos) / static_cast<ogg_int64_t>(size));
  std::memcpy(out, f->data + f->pos, items * size);
  f->pos += static_cast<ogg_int64_t>(items * size);
  return items;
}

int FileSeek(void* user, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(user);
  ogg_int64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  // A target before the start is refused and pos stays put. One past the end is accepted, and
  // FileRead then returns 0.
  if (base + offset < 0) return -1;
  f->pos = base + offset;
  return 0;
}

long FileTell(void* user) { return static_cast<long>(static_cast<MemoryFile*>(user)->pos); }

class VorbisDecoder final : public Decoder {
 public:
  VorbisDecoder(const void* data, size_t size) {
    file_.data = static_cast<const unsigned char*>(data);
    file_.size = static_cast<ogg_int64_t>(size);
  }
  ~VorbisDecoder() override {
    // open_ is set as soon as the library accepts the data, so the handle is also released when
    // Open fails later on the format check.
    if (open_) ov_clear(&vf_);
  }

  bool Open() {
    // The null entry is the close callback: the memory belongs to the caller, so there is nothing
    // to close.
    ov_callbacks io{FileRead, FileSeek, nullptr, FileTell};
    if (ov_open_callbacks(&file_, &vf_, nullptr, 0, io) != 0) return false;
    open_ = true;
    vorbis_info* info = ov_info(&vf_, -1);
    if (!info || info->channels < 1 || info->channels > 8 || info->rate <= 0) return false;
    channels_ = info->channels;
    rate_ = static_cast<int>(info->rate);
    ogg_int64_t total = ov_pcm_total(&vf_, -1);
    // An error code or zero becomes an unknown length, which also switches off the range check in
    // Seek.
    length_ = total > 0 ? static_cast<uint64_t>(total) : kUnknownLength;
    return true;
  }

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }
  uint64_t LengthFrames() const override { return length_; }

  size_t Read(float* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      float** pcm = nullptr;
      int link = 0;
      // The cap of 4096 keeps the request within int however large frames is; the loop fetches the
      // rest.
      long n = ov_read_float(&vf_, &pcm, static_cast<int>(std::min<size_t>(frames - done, 4096)), &link);
      if (n == OV_HOLE) continue;  // a gap in the data: skip it, as players do
      if (n <= 0) break;
      // A chained stream may change its layout; missing channels stay silent.
      vorbis_info* info = ov_info(&vf_, link);
      int have = info ? std::min(info->channels, channels_) : 0;
      for (long i = 0; i < n; ++i) {
        float* frame = out + (done + i) * channels_;
        for (int c = 0; c < channels_; ++c) frame[c] = c < have ? pcm[c][i] : 0.0f;
      }
      done += static_cast<size_t>(n);
    }
    return done;
  }

  bool Seek(uint64_t frame) override {
    if (length_ != kUnknownLength && frame > length_) return false;
    return ov_pcm_seek(&vf_, static_cast<ogg_int64_t>(frame)) == 0;
  }

  const char* FormatName() const override { return "vorbis"; }

 private:
  MemoryFile file_;
  OggVorbis_File vf_{};
  bool open_ = false;
  int channels_ = 0;
  int rate_ = 0;
  uint64_t length_ = kUnknownLength;
};

}  // namespace

std::unique_ptr<Decoder> OpenVorbisDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  auto d = std::make_unique<VorbisDecoder>(data, size);
  if (!d->Open()) return nullptr;
  return d;
}

}  // namespace audio
