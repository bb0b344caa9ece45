// platform/gfx/image_texture: textures made in one piece from decoded image files.
//
// An image texture is created with all its data at once and is not locked afterwards:
// a plain, cube or volume texture, uncompressed or in DXT blocks, with the levels the file
// holds or a chain built from its first level. Devices say with ImageTextureCaps what they
// can make beyond plain uncompressed textures; the loader decodes the rest to A8R8G8B8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gfx/types.h"

namespace gfx {

enum class TextureShape : uint8_t { Plain, Cube, Volume };

struct ImageTextureCaps {
  uint32_t maxSize = 16384;    // largest width or height of a plain texture
  uint32_t maxCubeSize = 0;    // largest cube face; 0 = no cube textures
  uint32_t maxVolumeSize = 0;  // largest volume side; 0 = no volume textures
  bool dxt = false;            // DXT1/3/5 blocks are sampled as they are (plain and cube)
};

struct ImageTextureDesc {
  TextureShape shape = TextureShape::Plain;
  Format format = Format::A8R8G8B8;  // A8R8G8B8, the float formats, DXT1/3/5
  uint32_t width = 0, height = 0, depth = 1;
  uint32_t levels = 1;               // levels given in the data
  bool generateChain = false;        // with levels 1: build the full chain from level 0
};

// One level of one face, rows top first, tightly packed (a volume level: its slices in
// order). Data for a texture is face-major: [face * levels + level].
struct ImageLevel {
  const void* data = nullptr;
  size_t bytes = 0;
};

}  // namespace gfx
