// platform/gfx/gl_texture_formats: the GL side of image textures (cube, volume, DXT blocks).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/image_texture.h"

namespace gfx {

// What the current GL context can make.
ImageTextureCaps QueryGlImageTextureCaps();
// A GL texture holding the image's data, its level count in *levelCount; 0 and the reason
// in *why when GL refuses it.
uint32_t CreateGlImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, uint32_t* levelCount,
                              std::string* why);

}  // namespace gfx
