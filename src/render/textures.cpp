// render/textures: images loaded once per path into the Renderer's texture table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/loaded_files.h"
#include "platform/gfx/device.h"
#include "platform/image/texture_image.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"
#include "platform/os/read_file.h"
#include "render/renderer.h"

namespace {

// The most one image may take once decoded (its top level, every face and slice): a file
// of a few hundred kilobytes can state 16384 x 16384 texels, a gigabyte of memory.
constexpr uint64_t kImageBudgetBytes = 256ull << 20;

gfx::Format DeviceFormat(image::TexelFormat f) {
  switch (f) {
    case image::TexelFormat::BGRA8: return gfx::Format::A8R8G8B8;
    case image::TexelFormat::RGBA16F: return gfx::Format::A16B16G16R16F;
    case image::TexelFormat::RGBA32F: return gfx::Format::A32B32G32R32F;
    case image::TexelFormat::RG16F: return gfx::Format::G16R16F;
    case image::TexelFormat::RG32F: return gfx::Format::G32R32F;
    case image::TexelFormat::R16F: return gfx::Format::R16F;
    case image::TexelFormat::R32F: return gfx::Format::R32F;
    case image::TexelFormat::DXT1: return gfx::Format::DXT1;
    case image::TexelFormat::DXT3: return gfx::Format::DXT3;
    case image::TexelFormat::DXT5: return gfx::Format::DXT5;
  }
  return gfx::Format::Unknown;
}

// Turns what the device cannot sample into what it can: a cube map or volume without
// such textures keeps its first face or slice (what a plain texture of the file shows);
// DXT blocks are expanded where the device does not take them, for volumes, and where
// the chain must be built from one level.
bool FitToDevice(image::TextureImage* img, const gfx::ImageTextureCaps& caps, std::string* why) {
  if ((img->shape == image::Shape::Cube && caps.maxCubeSize == 0) ||
      (img->shape == image::Shape::Volume && caps.maxVolumeSize == 0))
    image::KeepFirstFaceOrSlice(img);
  if (img->shape == image::Shape::Cube && img->width > caps.maxCubeSize) {
    *why = os::Format("cube faces of %u exceed the largest cube texture of %u", img->width, caps.maxCubeSize);
    return false;
  }
  if (img->shape == image::Shape::Volume &&
      std::max({img->width, img->height, img->depth}) > caps.maxVolumeSize) {
    *why = os::Format("volume of %u x %u x %u exceeds the largest volume texture of %u", img->width, img->height,
                      img->depth, caps.maxVolumeSize);
    return false;
  }
  if (image::IsCompressed(img->format) && (!caps.dxt || img->shape == image::Shape::Volume || img->levels == 1))
    image::DecompressToBgra(img);
  return true;
}

}  // namespace

int Renderer::CreateTextureFromFile(const std::string& path, gfx::TextureHandle* out, int* w, int* h) {
  *out = {};
  std::vector<uint8_t> bytes;
  if (!os::ReadWholeFile(os::ResolveDataPath(path), bytes)) {
    // An empty name (no loading picture configured) names no file to warn about.
    if (device && !path.empty()) os::Warningf("image \"%s\": cannot be opened", path.c_str());
    return 0;
  }
  if (!device) return gfx::kErrInvalidCall;
  const gfx::ImageTextureCaps caps = device->GetImageTextureCaps();
  image::DecodeLimits limits;
  limits.maxDimension = caps.maxSize;
  limits.maxDecodedBytes = kImageBudgetBytes;
  image::TextureImage img;
  std::string why;
  if (!image::DecodeTexture(bytes.data(), bytes.size(), limits, &img, &why) || !FitToDevice(&img, caps, &why)) {
    os::Warningf("image \"%s\": %s", path.c_str(), why.c_str());
    return gfx::kErrInvalidCall;
  }
  bytes = {};
  gfx::ImageTextureDesc desc;
  desc.shape = img.shape == image::Shape::Cube     ? gfx::TextureShape::Cube
               : img.shape == image::Shape::Volume ? gfx::TextureShape::Volume
                                                   : gfx::TextureShape::Plain;
  desc.format = DeviceFormat(img.format);
  desc.width = img.width;
  desc.height = img.height;
  desc.depth = img.depth;
  desc.levels = img.levels;
  desc.generateChain = img.levels == 1;  // what the file lacks, the device builds
  std::vector<gfx::ImageLevel> levels;
  for (const std::vector<uint8_t>& s : img.surfaces) levels.push_back({s.data(), s.size()});
  gfx::Result r = device->CreateImageTexture(desc, levels.data(), out);
  if (gfx::Failed(r)) {
    os::Warningf("image \"%s\": the device cannot make a %u x %u %s texture of it", path.c_str(), img.width,
                 img.height, image::TexelFormatName(img.format));
    *out = {};
    return r;
  }
  if (w) *w = static_cast<int>(img.width);
  if (h) *h = static_cast<int>(img.height);
  return 0;
}

TextureEntry* Renderer::LoadTexture(const std::string& path) {
  uint32_t start = LoadClockMs();
  if (TextureEntry* found = FindTexture(path)) return found;
  RegisterLoadedFile(path, kLoadedTexture);
  auto entry = std::make_unique<TextureEntry>();
  int w = 0, h = 0;
  CreateTextureFromFile(path, &entry->texture, &w, &h);
  if (!entry->texture) return nullptr;
  entry->width = w;
  entry->height = h;
  entry->name = path;
  {
    std::lock_guard<std::mutex> lock(textureLock);
    textureIndex[path] = static_cast<int32_t>(textures.size());
    textures.push_back(std::move(entry));
  }
  LogLoadTime("Texture", path, LoadClockMs() - start);
  return textures.back().get();
}

int Renderer::ReloadTexture(const std::string& path) {
  TextureEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(textureLock);
    auto it = textureIndex.find(path);
    if (it == textureIndex.end() || it->second < 0 || static_cast<size_t>(it->second) >= textures.size()) return -1;
    entry = textures[static_cast<size_t>(it->second)].get();
  }
  gfx::TextureHandle fresh;
  int w = 0, h = 0;
  CreateTextureFromFile(path, &fresh, &w, &h);
  if (!fresh || !device) return 0;
  device->DestroyTexture(entry->texture);
  entry->texture = fresh;
  entry->width = w;
  entry->height = h;
  return 1;
}
