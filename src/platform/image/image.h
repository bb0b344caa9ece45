// platform/image/image: decoding image files from memory and writing PNG files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

// A decoded picture, rows top first, 4 bytes per pixel in B, G, R, A order (the byte
// order of A8R8G8B8 texture memory).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
};

// Decodes PNG, JPEG, BMP, TGA (and the other formats stb_image reads) from memory.
// False (and *error, if given) for data it cannot read.
bool Decode(const void* data, size_t size, Image* out, std::string* error = nullptr);
// Reads only the size of an encoded image; false when the data is not an image.
bool ReadInfo(const void* data, size_t size, int* width, int* height);
// Writes R, G, B, A bytes (rows top first) as a PNG file. False when it cannot be
// written whole (every write and the close are checked, so a full disk or a file size
// limit is seen); *error then says why, and no partial file is left at path.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgba, std::string* error = nullptr);

}  // namespace image
