// Fuzz target: the DDS reader answers every input with a consistent image or a reason, and
// never allocates beyond its limits or reads past the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/image/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image::DecodeLimits limits;
  limits.maxDimension = 2048;
  limits.maxDecodedBytes = 16u << 20;
  image::TextureImage img;
  std::string error;
  // Our own readers only: DDS, and the float map whose header is as easy to get wrong.
  const bool pfm = size >= 2 && data[0] == 'P' && (data[1] == 'F' || data[1] == 'f');
  const bool ok = pfm ? image::DecodeTexture(data, size, limits, &img, &error)
                      : image::ReadDds(data, size, limits, &img, &error);
  if (!ok) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (img.width == 0 || img.height == 0 || img.depth == 0 || img.levels == 0) std::abort();
  if (img.width > limits.maxDimension || img.height > limits.maxDimension || img.depth > limits.maxDimension)
    std::abort();
  if (img.surfaces.size() != static_cast<size_t>(img.Faces()) * img.levels) std::abort();
  for (uint32_t f = 0; f < img.Faces(); ++f)
    for (uint32_t l = 0; l < img.levels; ++l)
      if (img.Surface(f, l).size() !=
          image::LevelBytes(img.format, img.LevelWidth(l), img.LevelHeight(l), img.LevelDepth(l)))
        std::abort();
  // What a device without DXT or cube support gets must stay consistent as well.
  image::DecompressToBgra(&img);
  image::KeepFirstFaceOrSlice(&img);
  for (uint32_t l = 0; l < img.levels; ++l)
    if (img.surfaces[l].size() != image::LevelBytes(img.format, img.LevelWidth(l), img.LevelHeight(l))) std::abort();
  return 0;
}
