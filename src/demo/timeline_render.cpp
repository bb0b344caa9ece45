// demo/timeline_render: render-pass steps of the timeline on the target pool.
#include "demo/timeline_render.h"

#include <utility>

#include "demo/overlay.h"
#include "demo/timeline.h"
#include "render/renderer.h"

namespace {

// The named target at the renderer's size; a target made just now starts
// black, so a double-buffered effect never reads undefined pixels.
TextureEntry* SharedTarget(Renderer& r, const std::string& name, gfx::Format format, bool fillFresh) {
  // A null entry is passed on to the caller, so each user of the result has to allow for it.
  TextureEntry* e = r.CreateRenderTarget(r.width, r.height, name, false, format);
  if (e && fillFresh && e->fresh) r.FillRenderTarget(e, 0u);
  return e;
}

}  // namespace

// The hooks keep a plain pointer to the renderer, so it must outlive them or
// RemoveTimelineRenderHooks must run first.
void InstallTimelineRenderHooks(Renderer& renderer) {
  Renderer* r = &renderer;
  timelineHooks.beginRenderPass = [r] {
    r->device->Clear(0, nullptr, gfx::kClearTarget | gfx::kClearZBuffer, 0u, 1.0f, 0);
    r->CreateRenderTarget(r->width, r->height, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  };
  timelineHooks.bindTarget = [r](const TargetSpec& t, int index, bool doubleBuffered) {
    // The twin is made along with the target, so an effect that reads last frame's picture finds a
    // black one on its first frame.
    if (doubleBuffered) SharedTarget(*r, t.name + "_prev", t.format, true);
    TextureEntry* e = SharedTarget(*r, t.name, t.format, doubleBuffered);
    r->SetRenderTarget(e, index);
  };
  timelineHooks.clearTargets = [r](int flags) {
    // The timeline passes only bits 1 and 2, which go to the device unchanged; a value of 3 clears
    // colour and depth in one call.
    r->device->Clear(0, nullptr, static_cast<uint32_t>(flags), 0u, 1.0f, 0);
  };
  timelineHooks.swapTargets = [r](const TargetSpec& t) {
    TextureEntry* prev = SharedTarget(*r, t.name + "_prev", t.format, true);
    TextureEntry* cur = SharedTarget(*r, t.name, t.format, true);
    if (!prev || !cur) return;
    // Only the texture and surface change places; the entries keep their names. The picture just
    // drawn is then found under the "_prev" name, and the next bind of the plain name draws over
    // the older one.
    std::swap(prev->texture, cur->texture);
    std::swap(prev->surface, cur->surface);
  };
  timelineHooks.restoreBackBuffer = [r] { r->RestoreBackBuffer(); };
  timelineHooks.drawStatistics = DrawStatistics;
}

void RemoveTimelineRenderHooks() {
  timelineHooks.beginRenderPass = nullptr;
  timelineHooks.bindTarget = nullptr;
  timelineHooks.clearTargets = nullptr;
  timelineHooks.swapTargets = nullptr;
  timelineHooks.restoreBackBuffer = nullptr;
  timelineHooks.drawStatistics = nullptr;
}
