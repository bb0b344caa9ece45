// platform/gfx/device_image_texture: image textures on any device through the locking calls.
#include <algorithm>
#include <cstring>

#include "platform/gfx/device.h"
#include "platform/os/debug.h"

namespace gfx {

// Builds a plain image texture from the ordinary calls: create, then lock, copy and unlock each
// supplied level, then build mips if asked. Shapes other than Plain and formats without a whole
// pixel size are refused before anything is created.
ImageTextureCaps Device::GetImageTextureCaps() const { return ImageTextureCaps{}; }

Result Device::CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, TextureHandle* out) {
  *out = {};
  const int bpp = BytesPerPixel(desc.format);
  if (desc.shape != TextureShape::Plain || bpp == 0 || desc.levels == 0 || !levels) return kErrNotAvailable;
  TextureDesc td;
  td.width = desc.width;
  td.height = desc.height;
  td.levels = desc.generateChain ? 0 : desc.levels;
  td.format = desc.format;
  td.pool = Pool::Managed;
  Result r = CreateTexture(td, out);
  if (Failed(r)) return r;
  // The count is read back because td.levels may have been 0; source levels beyond it are ignored.
  const uint32_t given = std::min(desc.levels, GetTextureDesc(*out).levels);
  for (uint32_t l = 0; l < given; ++l) {
    const uint32_t w = std::max(1u, desc.width >> l), h = std::max(1u, desc.height >> l);
    const size_t row = static_cast<size_t>(w) * bpp;
    LockedRect lr;
    // On short data r still holds success, hence kErrInvalidCall below; either way this level is
    // not locked when the texture is destroyed.
    if (levels[l].bytes < row * h || Failed(r = LockRect(*out, l, &lr, 0))) {
      DestroyTexture(*out);
      *out = {};
      return Failed(r) ? r : kErrInvalidCall;
    }
    const auto* src = static_cast<const uint8_t*>(levels[l].data);
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch, src + y * row, row);
    UnlockRect(*out, l);
  }
  if (desc.generateChain) GenerateMipSubLevels(*out);
  return kOk;
}

}  // namespace gfx
