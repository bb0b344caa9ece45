// platform/image/texture_image: which reader takes a file, the float formats, DIB (see the header).
#include "platform/image/texture_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/os/debug.h"

#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>  // implementation in image.cpp

namespace image {

bool IsCompressed(TexelFormat f) { return f == TexelFormat::DXT1 || f == TexelFormat::DXT3 || f == TexelFormat::DXT5; }

// Block formats store whole 4x4 blocks, so both sides round up on their own: a 5 x 5 DXT1 level
// takes 2 * 2 * 8 = 32 bytes, and a 1 x 1 level still takes 8. Depth is not rounded, since each
// slice has its own blocks. The product is built in 64 bits so that large sizes do not wrap.
uint64_t LevelBytes(TexelFormat f, uint32_t w, uint32_t h, uint32_t d) {
  const uint64_t texels = static_cast<uint64_t>(w) * h * d;
  switch (f) {
    case TexelFormat::BGRA8: return texels * 4;
    case TexelFormat::RGBA16F: return texels * 8;
    case TexelFormat::RGBA32F: return texels * 16;
    case TexelFormat::RG16F: return texels * 4;
    case TexelFormat::RG32F: return texels * 8;
    case TexelFormat::R16F: return texels * 2;
    case TexelFormat::R32F: return texels * 4;
    case TexelFormat::DXT1:
    case TexelFormat::DXT3:
    case TexelFormat::DXT5:
      return static_cast<uint64_t>((w + 3) / 4) * ((h + 3) / 4) * d * (f == TexelFormat::DXT1 ? 8 : 16);
  }
  return 0;
}

// These names list the channels from the highest bits down, the reverse of the byte order in the
// enumerators: BGRA8 in memory is A8R8G8B8 as a 32-bit value.
const char* TexelFormatName(TexelFormat f) {
  switch (f) {
    case TexelFormat::BGRA8: return "A8R8G8B8";
    case TexelFormat::RGBA16F: return "A16B16G16R16F";
    case TexelFormat::RGBA32F: return "A32B32G32R32F";
    case TexelFormat::RG16F: return "G16R16F";
    case TexelFormat::RG32F: return "G32R32F";
    case TexelFormat::R16F: return "R16F";
    case TexelFormat::R32F: return "R32F";
    case TexelFormat::DXT1: return "DXT1";
    case TexelFormat::DXT3: return "DXT3";
    case TexelFormat::DXT5: return "DXT5";
  }
  return "?";
}

// Relies on the surface order face * levels + level. The first `levels` entries of a cube are
// therefore the whole chain of its first face, and the rest can be cut off.
void KeepFirstFaceOrSlice(TextureImage* img) {
  if (img->shape == Shape::Cube) {
    img->surfaces.resize(img->levels);
  } else if (img->shape == Shape::Volume) {
    // A volume has one surface per level with its slices one after another, so shortening it to
    // the bytes of one slice leaves the first.
    for (uint32_t l = 0; l < img->levels; ++l)
      img->surfaces[l].resize(LevelBytes(img->format, img->LevelWidth(l), img->LevelHeight(l)));
    // A volume's chain also halves the depth; a plain image keeps only the levels its own
    // width and height give.
    uint32_t chain = 1;
    // For a 4 x 4 x 16 volume the full chain has 5 levels, but 4 x 4 alone gives 3 (4, 2, 1), so
    // the last two are dropped.
    for (uint32_t m = std::max(img->width, img->height); m > 1; m >>= 1) ++chain;
    if (img->levels > chain) {
      img->levels = chain;
      img->surfaces.resize(chain);
    }
  }
  // Set last, because the branches above still need the old shape.
  img->shape = Shape::Plain;
  img->depth = 1;
}

namespace {

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The sides are held to maxDimension before they are multiplied, so an absurd width parsed from
// text is refused by itself and not through its product. The product needs 64 bits: 16384 x 16384
// at 16 bytes a texel is already 2^32.
bool CheckSize(uint64_t w, uint64_t h, uint64_t bytesPerTexel, const DecodeLimits& limits, std::string* error) {
  if (w == 0 || h == 0) return Fail(error, os::Format("zero size %llu x %llu", static_cast<unsigned long long>(w),
                                                      static_cast<unsigned long long>(h)));
  if (w > limits.maxDimension || h > limits.maxDimension)
    return Fail(error, os::Format("size %llu x %llu exceeds the largest texture of %u",
                                  static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                                  limits.maxDimension));
  if (w * h * bytesPerTexel > limits.maxDecodedBytes)
    return Fail(error, os::Format("%llu x %llu decodes to %llu MiB, more than the %llu MiB an image may take",
                                  static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                                  static_cast<unsigned long long>((w * h * bytesPerTexel) >> 20),
                                  static_cast<unsigned long long>(limits.maxDecodedBytes >> 20)));
  return true;
}

// Shape, depth and level count keep their defaults; the single surface is still empty and the
// caller has to fill it.
TextureImage Plain(TexelFormat format, uint32_t w, uint32_t h) {
  TextureImage img;
  img.format = format;
  img.width = w;
  img.height = h;
  img.surfaces.resize(1);
  return img;
}

// Portable float map: "PF" (colour) or "Pf" (grey), width, height, then a scale whose sign
// gives the byte order (negative: little-endian); rows of 32-bit floats, bottom row first.
bool ReadPfm(const uint8_t* data, size_t size, const DecodeLimits& limits, TextureImage* out, std::string* error) {
  // DecodeTexture has already seen at least three bytes and the "PF" or "Pf" mark, so this read is
  // in range.
  const bool colour = data[1] == 'F';
  size_t pos = 2;
  int fields = 0;
  // Three white-space separated fields, then exactly one white-space byte before the data.
  std::string field[3];
  // A separator ends a field only if that field has characters, so runs of white space count once.
  // The separator after the third field is consumed and the loop stops there, since later bytes
  // that look like white space are float data. In "PF\n2 3\n-1.0\n" the data starts at offset 12.
  while (pos < size && fields < 3) {
    const char c = static_cast<char>(data[pos]);
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!field[fields].empty()) ++fields;
      ++pos;
      if (fields == 3) break;
      continue;
    }
    // Keeps binary data without any white space from being collected into one huge string.
    if (field[fields].size() > 32) return Fail(error, "PFM header field too long");
    field[fields] += c;
    ++pos;
  }
  if (fields < 3) return Fail(error, "PFM header cut short");
  char* end = nullptr;
  // A minus sign or an overflow does not stop the parse: "-1" becomes 2^64 - 1, which CheckSize
  // then refuses. Trailing characters, as in "12x", leave *end non-zero.
  const unsigned long long w = std::strtoull(field[0].c_str(), &end, 10);
  if (*end) return Fail(error, "PFM width is not a number");
  const unsigned long long h = std::strtoull(field[1].c_str(), &end, 10);
  if (*end) return Fail(error, "PFM height is not a number");
  const double scale = std::strtod(field[2].c_str(), &end);
  // Zero is refused because it has no sign to give the byte order. Only the sign is used below;
  // the texels are not multiplied by the scale.
  if (*end || scale == 0.0 || !std::isfinite(scale)) return Fail(error, "PFM scale is not a non-zero number");
  // 16 bytes a texel even for grey files, because the result is RGBA32F whatever the file holds.
  // This also bounds w and h before `need` is computed from them.
  if (!CheckSize(w, h, 16, limits, error)) return false;
  const uint64_t channels = colour ? 3 : 1;
  const uint64_t need = w * h * channels * 4;
  if (size - pos < need)
    return Fail(error, os::Format("PFM data of %zu bytes is shorter than %llu x %llu needs", size - pos, w, h));
  const bool little = scale < 0;
  TextureImage img = Plain(TexelFormat::RGBA32F, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  img.surfaces[0].resize(w * h * 16);
  auto* texels = reinterpret_cast<float*>(img.surfaces[0].data());
  const uint8_t* p = data + pos;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      float rgb[3];
      for (uint64_t c = 0; c < channels; ++c, p += 4) {
        // Put together by shifts, so the result does not depend on the byte order of the machine:
        // little-endian 00 00 80 3F gives 0x3F800000, which is 1.0. The copy below then takes the
        // bits over as a float without converting the value.
        const uint32_t bits = little ? (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24))
                                     : (p[3] | (p[2] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[0]) << 24));
        std::memcpy(&rgb[c], &bits, 4);
      }
      if (!colour) rgb[1] = rgb[2] = rgb[0];
      // With h = 3 the file's row 0 lands in row 2, so the surface is top row first like those of
      // the other readers.
      float* t = texels + ((h - 1 - y) * w + x) * 4;  // the file's first row is the bottom one
      t[0] = rgb[0];
      t[1] = rgb[1];
      t[2] = rgb[2];
      t[3] = 1.0f;
    }
  *out = std::move(img);
  return true;
}

// Radiance RGBE through stb_image's float loader: R, G, B as floats, alpha 1.
bool ReadRadiance(const uint8_t* data, size_t size, const DecodeLimits& limits, TextureImage* out,
                  std::string* error) {
  int w = 0, h = 0, comp = 0;
  // Reads just the header, so an oversized picture is refused before stb_image allocates its
  // pixels. The casts to int hold because DecodeTexture limits the size.
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp))
    return Fail(error, stbi_failure_reason() ? stbi_failure_reason() : "unreadable HDR image");
  if (!CheckSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 16, limits, error)) return false;
  // The pointer frees the pixels on every return path. Asking for 4 channels makes stb_image add
  // the alpha of 1.
  std::unique_ptr<float, void (*)(void*)> px(stbi_loadf_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4),
                                              stbi_image_free);
  if (!px) return Fail(error, stbi_failure_reason() ? stbi_failure_reason() : "unreadable HDR image");
  TextureImage img = Plain(TexelFormat::RGBA32F, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  const auto* b = reinterpret_cast<const uint8_t*>(px.get());
  img.surfaces[0].assign(b, b + static_cast<size_t>(w) * h * 16);
  *out = std::move(img);
  return true;
}

// 8-bit files through stb_image, sizes checked before the pixels are decoded.
bool ReadStb(const uint8_t* data, size_t size, const DecodeLimits& limits, TextureImage* out, std::string* error) {
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp))
    return Fail(error, stbi_failure_reason() ? stbi_failure_reason() : "not an image file this player reads");
  if (!CheckSize(static_cast<uint64_t>(w), static_cast<uint64_t>(h), 4, limits, error)) return false;
  // Four channels are requested whatever the file has, so the loop below can count on 4 bytes a
  // pixel.
  std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4),
                                                stbi_image_free);
  if (!px) return Fail(error, stbi_failure_reason() ? stbi_failure_reason() : "unreadable image");
  TextureImage img = Plain(TexelFormat::BGRA8, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t>& s = img.surfaces[0];
  s.resize(n * 4);
  const stbi_uc* p = px.get();
  // stb_image gives R, G, B, A; BGRA8 wants red and blue exchanged.
  for (size_t i = 0; i < n; ++i) {
    s[i * 4 + 0] = p[i * 4 + 2];
    s[i * 4 + 1] = p[i * 4 + 1];
    s[i * 4 + 2] = p[i * 4 + 0];
    s[i * 4 + 3] = p[i * 4 + 3];
  }
  *out = std::move(img);
  return true;
}

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A device-independent bitmap is a BMP file without its 14-byte file header: it starts
// with the info header (40, 108 or 124 bytes). The file header is put back in front, with
// the offset of the pixels after the info header, the bit masks and the palette.
bool LooksLikeDib(const uint8_t* data, size_t size) {
  // The 40 bytes also cover the header fields that ReadDib reads without a check of its own, the
  // last ending at byte 36.
  if (size < 40) return false;
  const uint32_t headerSize = U32(data);
  // A DIB has no signature, so the plane count, which is 1 in every valid header, is tested too;
  // the header size alone could match unrelated data.
  return (headerSize == 40 || headerSize == 108 || headerSize == 124) && U16(data + 12) == 1;
}

bool ReadDib(const uint8_t* data, size_t size, const DecodeLimits& limits, TextureImage* out, std::string* error) {
  const uint32_t headerSize = U32(data);
  const uint16_t bits = U16(data + 14);
  const uint32_t compression = U32(data + 16);
  uint64_t colours = U32(data + 32);
  // A count of zero means the full palette for the depth: 16 entries at 4 bits, 256 at 8. Above 8
  // bits zero means no palette.
  if (colours == 0 && bits <= 8) colours = 1ull << bits;
  if (colours > 256) return Fail(error, os::Format("DIB palette of %llu colours", static_cast<unsigned long long>(colours)));
  // Palette entries take 4 bytes: an 8-bit DIB with a 40-byte header and full palette has its
  // pixels at 14 + 40 + 1024 = 1078.
  uint64_t offset = 14ull + headerSize + colours * 4;
  // Only the 40-byte header is followed by separate masks, three or four of 4 bytes each; the
  // longer headers contain them.
  if (headerSize == 40 && (compression == 3 || compression == 6)) offset += compression == 3 ? 12 : 16;  // bit masks
  if (offset > size + 14) return Fail(error, "DIB shorter than its header and palette");
  std::vector<uint8_t> bmp(size + 14);
  bmp[0] = 'B';
  bmp[1] = 'M';
  const uint64_t total = bmp.size();
  // File size at byte 2 and pixel offset at byte 10, both little-endian. The reserved bytes
  // between them stay zero from the vector's initialisation.
  for (int i = 0; i < 4; ++i) {
    bmp[2 + i] = static_cast<uint8_t>(total >> (8 * i));
    bmp[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  }
  std::memcpy(bmp.data() + 14, data, size);
  return ReadStb(bmp.data(), bmp.size(), limits, out, error);
}

}  // namespace

// Formats with a clear signature are tried first, and ReadStb takes whatever is left and reports
// files nobody recognises. The readers assign *out as their last step, so a failed decode leaves
// it as it was.
bool DecodeTexture(const void* bytes, size_t size, const DecodeLimits& limits, TextureImage* out, std::string* error) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  if (!data || size == 0) return Fail(error, "empty file");
  // stb_image takes sizes as int; the margin leaves room for the 14 bytes ReadDib puts in front.
  if (size > static_cast<size_t>(INT_MAX) - 64) return Fail(error, "file too large");
  if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return ReadDds(data, size, limits, out, error);
  if (size >= 3 && data[0] == 'P' && (data[1] == 'F' || data[1] == 'f') && (data[2] == '\n' || data[2] == ' ' || data[2] == '\r'))
    return ReadPfm(data, size, limits, out, error);
  // Must come before ReadStb, whose 8-bit loader would also accept a Radiance file but reduce it
  // to 8 bits a channel.
  if (stbi_is_hdr_from_memory(data, static_cast<int>(size))) return ReadRadiance(data, size, limits, out, error);
  if (LooksLikeDib(data, size)) return ReadDib(data, size, limits, out, error);
  return ReadStb(data, size, limits, out, error);
}

}  // namespace image
