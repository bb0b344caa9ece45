// platform/audio/decoder: picks the backend that can read a file.
#include "platform/audio/decoder.h"

#include <sndfile.h>

namespace audio {

std::unique_ptr<Decoder> OpenDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  // libsndfile checks magic numbers strictly, while the module loaders accept
  // loosely marked formats (old 15-sample MODs have no signature at all), and
  // libmpg123 finds frame syncs in almost anything; so libsndfile decides what
  // a sampled file is, and the modules come last.
  int format = SndfileFormat(data, size);
  if (format != 0) {
    int major = format & SF_FORMAT_TYPEMASK;
    int sub = format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS) return OpenVorbisDecoder(data, size);
    if (major == SF_FORMAT_MPEG) return OpenMpegDecoder(data, size);
    return OpenSndfileDecoder(data, size);
  }
  return OpenModuleDecoder(data, size);
}

}  // namespace audio
