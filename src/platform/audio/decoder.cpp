// platform/audio/decoder: picks the backend that can read a file.
#include "platform/audio/decoder.h"

#include <sndfile.h>

#include <cstring>

namespace audio {
namespace {

// True when the bytes start with an Ogg page whose first packet is a Vorbis
// identification header ("\x01vorbis").
bool IsOggVorbis(const unsigned char* b, size_t size) {
  if (size < 27 || std::memcmp(b, "OggS", 4) != 0) return false;
  size_t packet = 27 + static_cast<size_t>(b[26]);  // after the segment table
  return size >= packet + 7 && b[packet] == 1 && std::memcmp(b + packet + 1, "vorbis", 6) == 0;
}

}  // namespace

std::unique_ptr<Decoder> OpenDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  // Ogg Vorbis goes to libvorbisfile without asking libsndfile: besides
  // seeking exactly, it turns a damaged file away cleanly, where libsndfile
  // 1.2.0 leaks its decoder state on one.
  if (IsOggVorbis(static_cast<const unsigned char*>(data), size)) return OpenVorbisDecoder(data, size);
  // libsndfile checks magic numbers strictly, while the module loaders accept
  // loosely marked formats (old 15-sample MODs have no signature at all), and
  // libmpg123 finds frame syncs in almost anything; so libsndfile decides what
  // the other sampled files are, and the modules come last.
  int format = SndfileFormat(data, size);
  if (format != 0) {
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return OpenMpegDecoder(data, size);
    return OpenSndfileDecoder(data, size);
  }
  return OpenModuleDecoder(data, size);
}

}  // namespace audio
