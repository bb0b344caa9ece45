// platform/image/dxt: DXT1/3/5 (S3TC) blocks to 8-bit texels, for devices that cannot sample them.
#include <algorithm>

#include "platform/image/texture_image.h"

namespace image {

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// R5G6B5 to 8 bits a channel by bit replication (0 stays 0, full stays 255).
void Expand565(uint16_t c, int out[3]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
}

// The colour half of every DXT block: two R5G6B5 end points and 2-bit indices. With
// `threeColour` (DXT1 only) a first end point not above the second gives their mean and
// transparent black instead of two thirds.
void DecodeColours(const uint8_t* b, bool threeColour, uint8_t out[64]) {
  const uint16_t c0 = U16(b), c1 = U16(b + 2);
  int e0[3], e1[3];
  Expand565(c0, e0);
  Expand565(c1, e1);
  int pal[4][4];
  for (int k = 0; k < 3; ++k) {
    pal[0][k] = e0[k];
    pal[1][k] = e1[k];
  }
  pal[0][3] = pal[1][3] = pal[2][3] = pal[3][3] = 255;
  if (c0 > c1 || !threeColour) {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = (2 * e0[k] + e1[k] + 1) / 3;
      pal[3][k] = (e0[k] + 2 * e1[k] + 1) / 3;
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = (e0[k] + e1[k] + 1) / 2;
      pal[3][k] = 0;
    }
    pal[3][3] = 0;
  }
  const uint32_t bits = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24);
  for (int i = 0; i < 16; ++i) {
    const int* p = pal[(bits >> (2 * i)) & 3];
    out[i * 4 + 0] = static_cast<uint8_t>(p[2]);
    out[i * 4 + 1] = static_cast<uint8_t>(p[1]);
    out[i * 4 + 2] = static_cast<uint8_t>(p[0]);
    out[i * 4 + 3] = static_cast<uint8_t>(p[3]);
  }
}

}  // namespace

void DecodeDxtBlock(TexelFormat format, const uint8_t* block, uint8_t out[64]) {
  if (format == TexelFormat::DXT1) {
    DecodeColours(block, true, out);
    return;
  }
  // DXT3 and DXT5: 8 bytes of alpha, then a colour block that always has four colours.
  DecodeColours(block + 8, false, out);
  if (format == TexelFormat::DXT3) {
    for (int i = 0; i < 16; ++i) {
      const int a = (block[i / 2] >> ((i & 1) * 4)) & 15;
      out[i * 4 + 3] = static_cast<uint8_t>(a * 17);
    }
    return;
  }
  const int a0 = block[0], a1 = block[1];
  int pal[8] = {a0, a1};
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
  } else {
    for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i * 4 + 3] = static_cast<uint8_t>(pal[(bits >> (3 * i)) & 7]);
}

void DecompressToBgra(TextureImage* img) {
  if (!IsCompressed(img->format)) return;
  const size_t blockBytes = img->format == TexelFormat::DXT1 ? 8 : 16;
  for (uint32_t f = 0; f < img->Faces(); ++f)
    for (uint32_t l = 0; l < img->levels; ++l) {
      std::vector<uint8_t>& s = img->surfaces[f * img->levels + l];
      const uint32_t w = img->LevelWidth(l), h = img->LevelHeight(l), d = img->LevelDepth(l);
      const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
      std::vector<uint8_t> out(static_cast<size_t>(w) * h * d * 4);
      uint8_t texels[64];
      for (uint32_t z = 0; z < d; ++z)
        for (uint32_t by = 0; by < bh; ++by)
          for (uint32_t bx = 0; bx < bw; ++bx) {
            const size_t at = ((static_cast<size_t>(z) * bh + by) * bw + bx) * blockBytes;
            DecodeDxtBlock(img->format, s.data() + at, texels);
            for (uint32_t y = 0; y < 4 && by * 4 + y < h; ++y)
              for (uint32_t x = 0; x < 4 && bx * 4 + x < w; ++x) {
                const size_t px = ((static_cast<size_t>(z) * h + by * 4 + y) * w + bx * 4 + x) * 4;
                std::copy_n(texels + (y * 4 + x) * 4, 4, out.begin() + static_cast<ptrdiff_t>(px));
              }
          }
      s = std::move(out);
    }
  img->format = TexelFormat::BGRA8;
}

}  // namespace image
