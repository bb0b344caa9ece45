// platform/audio/decoder: the one interface every music decoder offers.
//
// A decoder turns a file held in memory into interleaved 32-bit float frames.
// libsndfile recognises the sampled formats (WAV, FLAC, Ogg Vorbis, Opus, MP3)
// and decodes most of them; Ogg Vorbis and MP3 are decoded by libvorbisfile
// and libmpg123 directly, whose seeking is exact. libopenmpt plays tracker
// modules (MOD, XM, IT, S3M). Decoders are not thread-safe; the stream
// serialises all calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// Length of a stream whose end is only found by decoding it.
inline constexpr uint64_t kUnknownLength = UINT64_MAX;

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Frames per second of the decoded signal.
  virtual int SampleRate() const = 0;
  // Samples per frame (1 to 8).
  virtual int Channels() const = 0;
  // Number of frames in the stream, or kUnknownLength.
  virtual uint64_t LengthFrames() const = 0;
  // Decodes up to `frames` frames into `out` (frames x Channels() floats);
  // answers how many were written, fewer than asked only at the end.
  virtual size_t Read(float* out, size_t frames) = 0;
  // Moves so that the next Read starts exactly at `frame`; false when the
  // frame cannot be reached (past the end, or the backend refused).
  virtual bool Seek(uint64_t frame) = 0;
  // Short name of the backend, for debug lines ("sndfile", "vorbis", "mpeg", "module").
  virtual const char* FormatName() const = 0;
};

// Opens a decoder over `size` bytes at `data`, trying the sampled formats
// first and the tracker modules second. The bytes must stay valid and
// unchanged while the decoder exists. nullptr when no backend can decode them.
std::unique_ptr<Decoder> OpenDecoder(const void* data, size_t size);

// libsndfile's format code (major | subtype) for the bytes, 0 when it cannot read them.
int SndfileFormat(const void* data, size_t size);

// The backends, for callers and tests that want one of them.
std::unique_ptr<Decoder> OpenSndfileDecoder(const void* data, size_t size);
std::unique_ptr<Decoder> OpenVorbisDecoder(const void* data, size_t size);
std::unique_ptr<Decoder> OpenMpegDecoder(const void* data, size_t size);
std::unique_ptr<Decoder> OpenModuleDecoder(const void* data, size_t size);

}  // namespace audio
