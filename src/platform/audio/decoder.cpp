// platform/audio/decoder: picks the backend that can read a file.
#include "platform/audio/decoder.h"

namespace audio {

std::unique_ptr<Decoder> OpenDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  // libsndfile checks magic numbers strictly, while the module loaders accept
  // loosely marked formats (old 15-sample MODs have no signature at all), so
  // the strict backend goes first.
  if (auto d = OpenSndfileDecoder(data, size)) return d;
  return OpenModuleDecoder(data, size);
}

}  // namespace audio
