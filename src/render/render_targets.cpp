// render/render_targets: the named render-target pool of the Renderer.
#include "render/render_targets.h"

#include <algorithm>

#include "platform/gfx/device.h"
#include "render/renderer.h"

namespace {

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

TextureEntry* Renderer::CreatePoolEntry(int w, int h, const std::string& name, bool withDepth, gfx::Format format,
                                        uint32_t usage) {
  // Without a graphics device (the player can run on without one) nothing can be created.
  if (!device) return nullptr;
  TextureEntry* entry = nullptr;
  if (!name.empty()) {
    entry = FindTexture(name);
    if (entry && entry->texture) {
      ++entry->useCount;
      return entry;
    }
    // An entry whose texture went with a device loss is recreated in place below.
  }
  bool isNew = entry == nullptr;
  if (isNew) {
    renderTargets.push_back(std::make_unique<TextureEntry>());
    entry = renderTargets.back().get();
  }
  entry->fresh = true;
  entry->name = name;
  entry->hasDepth = withDepth;
  entry->width = w;
  entry->height = h;
  entry->levels = 1;
  entry->usage = usage;
  entry->format = format;
  entry->pool = gfx::Pool::Default;

  gfx::TextureDesc desc;
  desc.width = static_cast<uint32_t>(std::max(w, 0));
  desc.height = static_cast<uint32_t>(std::max(h, 0));
  desc.levels = 1;
  desc.usage = usage;
  desc.format = format;
  desc.pool = gfx::Pool::Default;
  gfx::Result r = device->CreateTexture(desc, &entry->texture);
  if (gfx::Failed(r)) ReportError(r, "RT CreateTexture failed", name);
  if (withDepth) {
    r = device->CreateDepthStencilSurface(desc.width, desc.height, gfx::Format::D24S8, &entry->depthSurface);
    if (gfx::Failed(r)) ReportError(r, "RT CreateDepthStencilSurface failed", name);
  }
  if (entry->texture) {
    ++entry->useCount;
    return entry;
  }
  // A target without a texture is not kept.
  if (isNew) {
    device->DestroySurface(entry->depthSurface);
    renderTargets.pop_back();
  } else {
    ReleaseTexture(entry);
  }
  return nullptr;
}

TextureEntry* Renderer::CreateRenderTarget(int w, int h, const std::string& name, bool withDepth, gfx::Format format) {
  return CreatePoolEntry(w, h, name, withDepth, format, gfx::kUsageRenderTarget);
}

TextureEntry* Renderer::CreateDynamicTexture(int w, int h, const std::string& name, gfx::Format format) {
  return CreatePoolEntry(w, h, name, false, format, gfx::kUsageDynamic);
}

TextureEntry* Renderer::FindTexture(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(textureLock);
    auto it = textureIndex.find(name);
    if (it != textureIndex.end()) return textures[it->second].get();
  }
  for (auto& e : renderTargets) {
    if (EqualsIgnoringAsciiCase(e->name, name)) {
      e->fresh = false;
      return e.get();
    }
  }
  return nullptr;
}

void Renderer::ReleaseTexture(TextureEntry*& entry) {
  if (!entry) return;
  auto find = [&](std::vector<std::unique_ptr<TextureEntry>>& list) {
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == entry; });
  };
  auto drop = [&](std::vector<std::unique_ptr<TextureEntry>>& list) {
    auto it = find(list);
    if (it == list.end()) return false;
    if (entry->useCount > 0) --entry->useCount;
    if (entry->useCount == 0) {
      DestroyEntryObjects(*entry);
      list.erase(it);
      entry = nullptr;
    }
    return true;
  };
  if (drop(renderTargets)) return;
  std::lock_guard<std::mutex> lock(textureLock);
  auto it = find(textures);
  if (it == textures.end()) return;
  size_t pos = static_cast<size_t>(it - textures.begin());
  std::string name = entry->name;
  if (drop(textures)) {
    if (!entry) {
      // Later entries moved down by one: keep the index pointing at them.
      textureIndex.erase(name);
      for (auto& [key, index] : textureIndex)
        if (static_cast<size_t>(index) > pos) --index;
    }
  }
}

int Renderer::SetRenderTarget(TextureEntry* entry, int index) {
  if (!entry) return 0;
  if (!entry->texture) {
    // Released by a device loss and not requested since: there is nothing to bind.
    ReportError(gfx::kErrInvalidCall, "RT GetSurfaceLevel failed", entry->name);
    return 0;
  }
  if (entry->hasDepth && !savedDepthStencil) {
    // Keep the depth surface that was current before the first own-depth bind, so that a
    // second such bind before RestoreBackBuffer cannot make us restore the wrong one.
    savedDepthStencil = device->GetDepthStencilSurface();
    if (!savedDepthStencil) ReportError(gfx::kErrNotAvailable, "GetDepthStencilSurface failed", "");
  }
  entry->surface = device->GetSurfaceLevel(entry->texture);
  // Like every report of the bind, this one carries no entry name.
  if (!entry->surface) ReportError(gfx::kErrInvalidCall, "RT GetSurfaceLevel failed", "");
  gfx::Result r = device->SetRenderTarget(index, entry->surface);
  if (gfx::Failed(r)) ReportError(r, "SetRenderTarget failed", "");
  if (index > highestTargetIndex) highestTargetIndex = index;
  entry->surface = {};
  if (entry->hasDepth) {
    r = device->SetDepthStencilSurface(entry->depthSurface);
    if (gfx::Failed(r)) ReportError(r, "SetDepthStencilSurface failed", "");
  }
  return 0;
}

void Renderer::RestoreBackBuffer() {
  if (!device) return;
  gfx::Result r = device->SetRenderTarget(0, device->GetBackBuffer());
  if (gfx::Failed(r)) ReportError(r, "SetRenderTarget failed", "");
  for (int i = 1; i <= highestTargetIndex; ++i) {
    r = device->SetRenderTarget(i, {});
    if (gfx::Failed(r)) ReportError(r, "SetRenderTarget failed", "");
  }
  highestTargetIndex = 0;
  if (savedDepthStencil) {
    r = device->SetDepthStencilSurface(savedDepthStencil);
    if (gfx::Failed(r)) ReportError(r, "SetDepthStencilSurface failed", "");
    savedDepthStencil = {};
  }
}

void Renderer::FillRenderTarget(TextureEntry* entry, gfx::Color color) {
  if (!entry) return;
  entry->surface = entry->texture ? device->GetSurfaceLevel(entry->texture) : gfx::SurfaceHandle{};
  if (!entry->surface) {
    ReportError(gfx::kErrInvalidCall, "RT GetSurfaceLevel failed", entry->name);
    return;
  }
  device->ColorFill(entry->surface, nullptr, color);
  entry->surface = {};
}

bool Renderer::SetRenderSize(int w, int h) {
  if (w == width && h == height) return true;
  if (!device || w < 1 || h < 1) return false;
  if (gfx::Failed(device->ResizeBackBuffer(static_cast<uint32_t>(w), static_cast<uint32_t>(h)))) return false;
  presentParameters.backBufferWidth = static_cast<uint32_t>(w);
  presentParameters.backBufferHeight = static_cast<uint32_t>(h);
  // Effects ask for their targets every frame at sizes made from the renderer's, so a
  // target whose texture is gone comes back at the new size on its next request (as after
  // a device loss). Whether a size came from the renderer's is told by the size itself.
  auto followedOldSize = [&](const TextureEntry& e) {
    for (int k = 1; k <= 1024; ++k)
      if (e.width == std::max(1, width / k) && e.height == std::max(1, height / k)) return true;
    return false;
  };
  for (auto& e : renderTargets) {
    if (e->usage != gfx::kUsageRenderTarget || !followedOldSize(*e)) continue;
    DestroyEntryObjects(*e);
  }
  width = w;
  height = h;
  aspect = static_cast<float>(static_cast<double>(w) / static_cast<double>(h));
  return true;
}

int Renderer::SetTexture(TextureEntry* entry, int stage) {
  if (!entry) return -1;
  if (!device) return gfx::kErrInvalidCall;
  return device->SetTexture(stage, entry->texture);
}
