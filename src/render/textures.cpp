// render/textures: images loaded once per path into the Renderer's texture table.
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/loaded_files.h"
#include "platform/gfx/device.h"
#include "platform/image/image.h"
#include "platform/os/clock.h"
#include "render/renderer.h"

namespace {

// The whole file as raw bytes; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

}  // namespace

int Renderer::CreateTextureFromFile(const std::string& path, gfx::TextureHandle* out, int* w, int* h) {
  *out = {};
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  image::Image img;
  if (!device || !image::Decode(bytes.data(), bytes.size(), &img)) return gfx::kErrInvalidCall;
  gfx::TextureDesc desc;
  desc.width = static_cast<uint32_t>(img.width);
  desc.height = static_cast<uint32_t>(img.height);
  desc.levels = 0;  // the full chain
  desc.format = gfx::Format::A8R8G8B8;
  desc.pool = gfx::Pool::Managed;
  gfx::Result r = device->CreateTexture(desc, out);
  if (gfx::Failed(r)) return r;
  gfx::LockedRect lr;
  r = device->LockRect(*out, 0, &lr, 0);
  if (gfx::Failed(r)) {
    device->DestroyTexture(*out);
    *out = {};
    return r;
  }
  size_t row = static_cast<size_t>(img.width) * 4;
  for (int y = 0; y < img.height; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch, img.bgra.data() + y * row, row);
  device->UnlockRect(*out, 0);
  device->GenerateMipSubLevels(*out);
  if (w) *w = img.width;
  if (h) *h = img.height;
  return 0;
}

TextureEntry* Renderer::LoadTexture(const std::string& path) {
  uint32_t start = LoadClockMs();
  if (TextureEntry* found = FindTexture(path)) return found;
  RegisterLoadedFile(path, kLoadedTexture);
  auto* entry = new TextureEntry();
  int w = 0, h = 0;
  CreateTextureFromFile(path, &entry->texture, &w, &h);
  if (!entry->texture) {
    delete entry;
    return nullptr;
  }
  entry->width = w;
  entry->height = h;
  entry->name = path;
  {
    std::lock_guard<std::mutex> lock(textureLock);
    textureIndex[path] = static_cast<int32_t>(textures.size());
    textures.push_back(entry);
  }
  LogLoadTime("Texture", path, LoadClockMs() - start);
  return entry;
}
