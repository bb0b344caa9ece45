// platform/image/texture_image: image files decoded into what a texture is made of.
//
// A TextureImage is every level (and every face of a cube, every slice of a volume) of an
// image file, in one of a few texel formats a device takes as they are: 8-bit B, G, R, A
// (what every 8-bit file becomes), half and single floats (float DDS files, Radiance HDR,
// PFM) and the DXT1/3/5 blocks of compressed DDS files, kept compressed so a device that
// samples them can take them unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

enum class TexelFormat : uint8_t {
  BGRA8,    // 4 bytes: B, G, R, A
  RGBA16F,  // 4 halves: R, G, B, A
  RGBA32F,  // 4 floats: R, G, B, A
  RG16F,    // 2 halves
  RG32F,    // 2 floats
  R16F,
  R32F,
  DXT1,     // 8-byte blocks of 4 x 4 texels (one-bit alpha in three-colour blocks)
  DXT3,     // 16-byte blocks, explicit 4-bit alpha
  DXT5,     // 16-byte blocks, interpolated alpha
};
bool IsCompressed(TexelFormat f);
// Bytes of one level of w x h x d texels (compressed formats by whole 4 x 4 blocks per slice).
uint64_t LevelBytes(TexelFormat f, uint32_t w, uint32_t h, uint32_t d = 1);
const char* TexelFormatName(TexelFormat f);

enum class Shape : uint8_t { Plain, Cube, Volume };

struct TextureImage {
  Shape shape = Shape::Plain;
  TexelFormat format = TexelFormat::BGRA8;
  uint32_t width = 0, height = 0, depth = 1;
  uint32_t levels = 1;
  // Faces() x levels entries, face-major: surfaces[face * levels + level]. Rows top first,
  // tightly packed; a volume level holds its slices one after another. Cube faces are in
  // the order +X, -X, +Y, -Y, +Z, -Z.
  std::vector<std::vector<uint8_t>> surfaces;

  uint32_t Faces() const { return shape == Shape::Cube ? 6u : 1u; }
  uint32_t LevelWidth(uint32_t level) const { return Shrink(width, level); }
  uint32_t LevelHeight(uint32_t level) const { return Shrink(height, level); }
  uint32_t LevelDepth(uint32_t level) const { return shape == Shape::Volume ? Shrink(depth, level) : 1u; }
  const std::vector<uint8_t>& Surface(uint32_t face, uint32_t level) const { return surfaces[face * levels + level]; }
  static uint32_t Shrink(uint32_t v, uint32_t level) { return level >= 32 || (v >> level) == 0 ? 1u : v >> level; }
};

// What an image may take before it is decoded.
struct DecodeLimits {
  uint32_t maxDimension = 16384;  // width, height and depth
  // Bytes of the top level (every face and slice) once decoded, compressed texels counted
  // as the 4 bytes each takes when expanded. The stated budget for one image is 256 MiB.
  uint64_t maxDecodedBytes = 256ull << 20;
};

// Decodes a DDS, Radiance HDR, PFM, DIB, PNG, JPEG, BMP, TGA, PPM or PGM file from memory.
// False with the reason in *error for data that is not an image of these kinds, is cut
// short, states sizes its data does not hold, or exceeds the limits (nothing large is
// allocated before the sizes are checked).
bool DecodeTexture(const void* data, size_t size, const DecodeLimits& limits, TextureImage* out,
                   std::string* error);

// The DDS reader on its own (DecodeTexture calls it for data starting with "DDS ").
bool ReadDds(const uint8_t* data, size_t size, const DecodeLimits& limits, TextureImage* out, std::string* error);

// Expands DXT blocks into BGRA8 texels, every face and level; nothing happens to other formats.
void DecompressToBgra(TextureImage* img);
// Decodes one DXT block into 16 B, G, R, A texels (rows of 4, top first).
void DecodeDxtBlock(TexelFormat format, const uint8_t* block, uint8_t out[64]);

// Keeps only face 0 (cube) or slice 0 of every level (volume) as a plain image: what a
// device without cube or volume textures gets.
void KeepFirstFaceOrSlice(TextureImage* img);

}  // namespace image
