// A small DDS writer of the tests' own: the header as the format documents it, and the
// pixels packed from plain values, so the reader is checked against files it did not make.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace ddstest {

constexpr uint32_t kPfAlphaPixels = 0x1, kPfAlpha = 0x2, kPfFourCC = 0x4, kPfRgb = 0x40, kPfLuminance = 0x20000;
constexpr uint32_t kCube = 0x200 | 0xFC00, kVolume = 0x200000;

constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

struct PixelFormat {
  uint32_t flags = 0, fourcc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
};
inline PixelFormat Compressed(uint32_t fourcc) { return {kPfFourCC, fourcc}; }
inline PixelFormat Masks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return {flags | (a ? kPfAlphaPixels : 0u), 0, bits, r, g, b, a};
}

struct Header {
  uint32_t width = 1, height = 1, depth = 0, mips = 0;
  PixelFormat pf;
  uint32_t caps2 = 0;
  uint32_t headerSize = 124, pfSize = 32;
};

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// "DDS " and the 124-byte header; the data is appended by the caller.
inline std::vector<uint8_t> Begin(const Header& h) {
  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
  if (h.mips) flags |= 0x20000;
  if (h.depth) flags |= 0x800000;
  Put32(out, h.headerSize);
  Put32(out, flags);
  Put32(out, h.height);
  Put32(out, h.width);
  Put32(out, 0);  // pitch or linear size (readers compute it)
  Put32(out, h.depth);
  Put32(out, h.mips);
  for (int i = 0; i < 11; ++i) Put32(out, 0);
  Put32(out, h.pfSize);
  Put32(out, h.pf.flags);
  Put32(out, h.pf.fourcc);
  Put32(out, h.pf.bits);
  Put32(out, h.pf.r);
  Put32(out, h.pf.g);
  Put32(out, h.pf.b);
  Put32(out, h.pf.a);
  Put32(out, 0x1000 | (h.mips > 1 ? 0x400008u : 0u) | (h.caps2 ? 0x8u : 0u));  // caps
  Put32(out, h.caps2);
  for (int i = 0; i < 3; ++i) Put32(out, 0);
  return out;
}

// Pixels of `bits` bits each, little-endian.
inline void PutPixels(std::vector<uint8_t>& out, uint32_t bits, std::initializer_list<uint32_t> px) {
  for (uint32_t v : px)
    for (uint32_t k = 0; k < bits / 8; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// A colour block: two R5G6B5 end points and sixteen 2-bit indices (texel 0 first).
inline void PutColourBlock(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1, const int (&idx)[16]) {
  out.push_back(uint8_t(c0));
  out.push_back(uint8_t(c0 >> 8));
  out.push_back(uint8_t(c1));
  out.push_back(uint8_t(c1 >> 8));
  uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint32_t(idx[i] & 3) << (2 * i);
  Put32(out, bits);
}
// DXT3 alpha: sixteen 4-bit values.
inline void PutExplicitAlpha(std::vector<uint8_t>& out, const int (&a)[16]) {
  for (int i = 0; i < 16; i += 2) out.push_back(uint8_t((a[i] & 15) | ((a[i + 1] & 15) << 4)));
}
// DXT5 alpha: two end points and sixteen 3-bit indices.
inline void PutInterpolatedAlpha(std::vector<uint8_t>& out, uint8_t a0, uint8_t a1, const int (&idx)[16]) {
  out.push_back(a0);
  out.push_back(a1);
  uint64_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= uint64_t(idx[i] & 7) << (3 * i);
  for (int i = 0; i < 6; ++i) out.push_back(uint8_t(bits >> (8 * i)));
}

}  // namespace ddstest
