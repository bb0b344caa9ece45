// platform/image/dds: DirectDraw Surface files (plain, cube and volume; mip chains).
//
// Layout: "DDS ", a 124-byte header with a 32-byte pixel format, then the data: for each
// face (one, or six for a cube map: +X, -X, +Y, -Y, +Z, -Z) every level from the largest
// down, a volume level holding all its slices. Every size the header states is checked
// against the limits and against the bytes that follow before anything is allocated.
#include <algorithm>
#include <cstring>

#include "platform/image/texture_image.h"
#include "platform/os/debug.h"

namespace image {

namespace {

constexpr uint32_t kHeaderBytes = 4 + 124;

// Pixel-format flags and caps.
constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200, kCaps2AllFaces = 0xFC00, kCaps2Volume = 0x200000;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

uint32_t U32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::string FourCCText(uint32_t v) {
  char c[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    c[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    if (c[i] < 32 || c[i] > 126) printable = false;
  }
  return printable ? "\"" + std::string(c, 4) + "\"" : os::Format("%u", v);
}

// One channel described by a bit mask of an uncompressed pixel.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  // The channel scaled to 0..255 (rounded), or `none` when the format lacks it.
  uint8_t Read(uint32_t px, uint8_t none) const {
    if (!mask) return none;
    const uint64_t v = (px & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// How the pixels of the file are stored.
struct Source {
  bool compressedOrRaw = false;  // copied as they are (DXT blocks, float texels)
  TexelFormat format = TexelFormat::BGRA8;
  uint32_t bytesPerPixel = 0;    // uncompressed mask formats
  enum Kind { Rgb, Luminance, AlphaOnly } kind = Rgb;
  uint32_t r = 0, g = 0, b = 0, a = 0;
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

bool PixelFormat(const uint8_t* pf, Source* s, std::string* error) {
  const uint32_t flags = U32(pf + 4), fourcc = U32(pf + 8), bits = U32(pf + 12);
  if (flags & kPfFourCC) {
    s->compressedOrRaw = true;
    switch (fourcc) {
      case FourCC('D', 'X', 'T', '1'): s->format = TexelFormat::DXT1; return true;
      // Premultiplied alpha decodes the same way; the shaders decide what alpha means.
      case FourCC('D', 'X', 'T', '2'):
      case FourCC('D', 'X', 'T', '3'): s->format = TexelFormat::DXT3; return true;
      case FourCC('D', 'X', 'T', '4'):
      case FourCC('D', 'X', 'T', '5'): s->format = TexelFormat::DXT5; return true;
      // Float formats are stored under their format number.
      case 111: s->format = TexelFormat::R16F; return true;
      case 112: s->format = TexelFormat::RG16F; return true;
      case 113: s->format = TexelFormat::RGBA16F; return true;
      case 114: s->format = TexelFormat::R32F; return true;
      case 115: s->format = TexelFormat::RG32F; return true;
      case 116: s->format = TexelFormat::RGBA32F; return true;
      default: return Fail(error, "unknown FourCC " + FourCCText(fourcc));
    }
  }
  if (!(flags & (kPfRgb | kPfLuminance | kPfAlpha)))
    return Fail(error, os::Format("unsupported pixel format (flags 0x%x)", flags));
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, os::Format("unsupported pixel size of %u bits", bits));
  s->bytesPerPixel = bits / 8;
  s->kind = (flags & kPfRgb) ? Source::Rgb : (flags & kPfLuminance) ? Source::Luminance : Source::AlphaOnly;
  s->r = U32(pf + 16);
  s->g = U32(pf + 20);
  s->b = U32(pf + 24);
  s->a = (flags & (kPfAlphaPixels | kPfAlpha)) ? U32(pf + 28) : 0;
  const uint64_t limit = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
  if ((s->r | s->g | s->b | s->a) > limit) return Fail(error, "channel masks wider than the pixel");
  if (s->kind == Source::AlphaOnly && !s->a) return Fail(error, "alpha format without an alpha mask");
  if (s->kind != Source::AlphaOnly && !s->r) return Fail(error, "pixel format without a red or luminance mask");
  return true;
}

// Uncompressed pixels of one surface to B, G, R, A bytes.
void ConvertToBgra(const Source& s, const uint8_t* in, size_t pixels, uint8_t* out) {
  const Channel r(s.r), g(s.g), b(s.b), a(s.a);
  for (size_t i = 0; i < pixels; ++i, in += s.bytesPerPixel, out += 4) {
    uint32_t px = 0;
    for (uint32_t k = 0; k < s.bytesPerPixel; ++k) px |= static_cast<uint32_t>(in[k]) << (8 * k);
    switch (s.kind) {
      case Source::Rgb:
        // A channel the format lacks samples as full, as the classic API does.
        out[0] = b.Read(px, 255);
        out[1] = g.Read(px, 255);
        out[2] = r.Read(px, 255);
        break;
      case Source::Luminance:
        out[0] = out[1] = out[2] = r.Read(px, 255);
        break;
      case Source::AlphaOnly:
        out[0] = out[1] = out[2] = 0;
        break;
    }
    out[3] = a.Read(px, 255);
  }
}

}  // namespace

bool ReadDds(const uint8_t* data, size_t size, const DecodeLimits& limits, TextureImage* out, std::string* error) {
  if (size < kHeaderBytes || std::memcmp(data, "DDS ", 4) != 0)
    return Fail(error, os::Format("file of %zu bytes is shorter than a DDS header", size));
  const uint8_t* h = data + 4;
  if (U32(h) != 124) return Fail(error, os::Format("header size %u instead of 124", U32(h)));
  if (U32(h + 72) != 32) return Fail(error, os::Format("pixel format size %u instead of 32", U32(h + 72)));
  const uint32_t height = U32(h + 8), width = U32(h + 12);
  const uint32_t fileDepth = U32(h + 20), mipCount = U32(h + 24);
  const uint32_t caps2 = U32(h + 108);

  TextureImage img;
  if (caps2 & kCaps2Cube) {
    if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces)
      return Fail(error, "cube map without all six faces");
    img.shape = Shape::Cube;
  } else if (caps2 & kCaps2Volume) {
    img.shape = Shape::Volume;
  }
  img.width = width;
  img.height = height;
  img.depth = img.shape == Shape::Volume ? fileDepth : 1;
  if (width == 0 || height == 0 || img.depth == 0)
    return Fail(error, os::Format("zero size %u x %u x %u", width, height, img.depth));
  if (width > limits.maxDimension || height > limits.maxDimension || img.depth > limits.maxDimension)
    return Fail(error, os::Format("size %u x %u x %u exceeds the largest texture of %u", width, height, img.depth,
                                  limits.maxDimension));
  if (img.shape == Shape::Cube && width != height)
    return Fail(error, os::Format("cube map faces of %u x %u are not square", width, height));

  uint32_t chain = 1;
  for (uint32_t m = std::max({width, height, img.depth}); m > 1; m >>= 1) ++chain;
  img.levels = mipCount == 0 ? 1 : mipCount;
  if (img.levels > chain)
    return Fail(error, os::Format("mip count %u exceeds the %u levels of %u x %u", mipCount, chain, width, height));

  Source src;
  if (!PixelFormat(h + 72, &src, error)) return false;
  img.format = src.compressedOrRaw ? src.format : TexelFormat::BGRA8;

  const uint64_t top = static_cast<uint64_t>(width) * height * img.depth * img.Faces() *
                       (IsCompressed(img.format) ? 4 : LevelBytes(img.format, 1, 1));
  if (top > limits.maxDecodedBytes)
    return Fail(error, os::Format("%u x %u x %u decodes to %llu MiB, more than the %llu MiB an image may take", width,
                                  height, img.depth * img.Faces(), static_cast<unsigned long long>(top >> 20),
                                  static_cast<unsigned long long>(limits.maxDecodedBytes >> 20)));

  // Every level's stored size, then the total against what the file holds.
  auto stored = [&](uint32_t l) -> uint64_t {
    const uint32_t w = img.LevelWidth(l), hh = img.LevelHeight(l), d = img.LevelDepth(l);
    return src.compressedOrRaw ? LevelBytes(img.format, w, hh, d) : static_cast<uint64_t>(w) * hh * d * src.bytesPerPixel;
  };
  uint64_t need = 0;
  for (uint32_t l = 0; l < img.levels; ++l) need += stored(l);
  need *= img.Faces();
  if (need > size - kHeaderBytes)
    return Fail(error, os::Format("data of %llu bytes is shorter than the %llu bytes the header states",
                                  static_cast<unsigned long long>(size - kHeaderBytes),
                                  static_cast<unsigned long long>(need)));

  const uint8_t* p = data + kHeaderBytes;
  img.surfaces.resize(static_cast<size_t>(img.Faces()) * img.levels);
  for (uint32_t f = 0; f < img.Faces(); ++f)
    for (uint32_t l = 0; l < img.levels; ++l) {
      const uint64_t n = stored(l);
      std::vector<uint8_t>& s = img.surfaces[f * img.levels + l];
      if (src.compressedOrRaw) {
        s.assign(p, p + n);
      } else {
        const size_t pixels = static_cast<size_t>(n / src.bytesPerPixel);
        s.resize(pixels * 4);
        ConvertToBgra(src, p, pixels, s.data());
      }
      p += n;
    }
  *out = std::move(img);
  return true;
}

}  // namespace image
