// demo/timeline_render: render-pass steps of the timeline on the target pool.
#include "demo/timeline_render.h"

#include <utility>

#include "render/renderer.h"

namespace {

// The named target at the renderer's size; a target made just now starts
// black when `fillFresh`.
TextureEntry* SharedTarget(Renderer& r, const std::string& name, gfx::Format format, bool fillFresh) {
  // A null entry is passed on to the caller, so each user of the result has to allow for it.
  TextureEntry* e = r.CreateRenderTarget(r.width, r.height, name, false, format);
  if (e && fillFresh && e->fresh) r.FillRenderTarget(e, 0u);
  return e;
}

}  // namespace

void BeginRenderPass(Renderer& r) {
  r.device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0u, 1.0f, 0);
  r.CreateRenderTarget(r.width, r.height, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
}

void BindEntryTarget(Renderer& r, const TargetSpec& t, int index, bool doubleBuffered) {
  if (doubleBuffered) SharedTarget(r, t.name + "_prev", t.format, true);
  TextureEntry* e = SharedTarget(r, t.name, t.format, doubleBuffered);
  r.SetRenderTarget(e, index);
}

void ClearEntryTargets(Renderer& r, int flags) {
  r.device->Clear(0, nullptr, static_cast<uint32_t>(flags), 0u, 1.0f, 0);
}

void SwapEntryTargets(Renderer& r, const TargetSpec& t) {
  TextureEntry* prev = SharedTarget(r, t.name + "_prev", t.format, true);
  TextureEntry* cur = SharedTarget(r, t.name, t.format, true);
  if (!prev || !cur) return;
  std::swap(prev->texture, cur->texture);
  std::swap(prev->surface, cur->surface);
}
