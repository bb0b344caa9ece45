// platform/image/image: stb_image and stb_image_write behind a small interface.
#include "platform/image/image.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace image {

bool Decode(const void* data, size_t size, Image* out, std::string* error) {
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) {
    if (error) *error = "no data";
    return false;
  }
  int w = 0, h = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &w, &h, &comp, 4);
  if (!px) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable image";
    return false;
  }
  out->width = w;
  out->height = h;
  size_t n = static_cast<size_t>(w) * h;
  out->bgra.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    out->bgra[i * 4 + 0] = px[i * 4 + 2];
    out->bgra[i * 4 + 1] = px[i * 4 + 1];
    out->bgra[i * 4 + 2] = px[i * 4 + 0];
    out->bgra[i * 4 + 3] = px[i * 4 + 3];
  }
  stbi_image_free(px);
  return true;
}

bool ReadInfo(const void* data, size_t size, int* width, int* height) {
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  int comp = 0;
  return stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), width, height, &comp) != 0;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || !rgba) return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4) != 0;
}

}  // namespace image
