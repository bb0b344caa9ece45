// platform/audio/sndfile_decoder: WAV, FLAC, Ogg Vorbis, Opus and MP3 through
// libsndfile's virtual I/O, reading straight from the caller's memory block.
#include <sndfile.h>

#include <algorithm>

#include "platform/audio/decoder.h"
#include "platform/os/debug.h"

namespace audio {
namespace {

// The memory block seen as a read-only file.
struct MemoryFile {
  const unsigned char* data = nullptr;
  sf_count_t size = 0;
  sf_count_t pos = 0;
};

sf_count_t FileLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t FileSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
  sf_count_t to = base + offset;
  if (to < 0) return -1;
  // Positions past the end are legal for a file; reads there just find nothing.
  f->pos = to;
  return to;
}

sf_count_t FileRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  if (count <= 0 || f->pos >= f->size) return 0;
  sf_count_t n = std::min(count, f->size - f->pos);
  std::copy(f->data + f->pos, f->data + f->pos + n, static_cast<unsigned char*>(out));
  f->pos += n;
  return n;
}

sf_count_t FileWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t FileTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

class SndfileDecoder final : public Decoder {
 public:
  SndfileDecoder(const void* data, size_t size) {
    file_.data = static_cast<const unsigned char*>(data);
    file_.size = static_cast<sf_count_t>(size);
  }
  ~SndfileDecoder() override {
    if (sf_) sf_close(sf_);
  }

  bool Open() {
    SF_VIRTUAL_IO io{FileLength, FileSeek, FileRead, FileWrite, FileTell};
    sf_ = sf_open_virtual(&io, SFM_READ, &info_, &file_);
    if (!sf_) return false;
    if (info_.channels < 1 || info_.channels > 8 || info_.samplerate <= 0) {
      os::DebugPrintf("audio: unsupported stream (%d channels, %d Hz)\n", info_.channels,
                      info_.samplerate);
      return false;
    }
    // Integer formats are scaled to [-1, 1]; floating-point files are passed as stored.
    return true;
  }

  int Format() const { return info_.format; }
  int SampleRate() const override { return info_.samplerate; }
  int Channels() const override { return info_.channels; }
  uint64_t LengthFrames() const override {
    // libsndfile reports SF_COUNT_MAX (or nothing) when the length is not in the header.
    if (info_.frames <= 0 || info_.frames == SF_COUNT_MAX) return kUnknownLength;
    return static_cast<uint64_t>(info_.frames);
  }

  size_t Read(float* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      sf_count_t n = sf_readf_float(sf_, out + done * info_.channels,
                                    static_cast<sf_count_t>(frames - done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

  bool Seek(uint64_t frame) override {
    if (LengthFrames() != kUnknownLength && frame > LengthFrames()) return false;
    return sf_seek(sf_, static_cast<sf_count_t>(frame), SEEK_SET) ==
           static_cast<sf_count_t>(frame);
  }

  const char* FormatName() const override { return "sndfile"; }

 private:
  MemoryFile file_;
  SF_INFO info_{};
  SNDFILE* sf_ = nullptr;
};

}  // namespace

int SndfileFormat(const void* data, size_t size) {
  if (!data || size == 0) return 0;
  SndfileDecoder probe(data, size);
  return probe.Open() ? probe.Format() : 0;
}

std::unique_ptr<Decoder> OpenSndfileDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  auto d = std::make_unique<SndfileDecoder>(data, size);
  if (!d->Open()) return nullptr;
  return d;
}

}  // namespace audio
