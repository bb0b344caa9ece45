// demo/overlay: effect list and mesh counters.
#include "demo/overlay.h"

#include <cstdio>
#include <iterator>

#include "demo/timeline.h"
#include "render/mesh_stats.h"
#include "render/render_scale.h"
#include "render/renderer.h"
#include "render/text.h"

namespace {

// Indexed by the category numbers of the factory table, 0 to 6; a class given a higher number
// there needs a colour added here.
constexpr gfx::Color kCategoryColors[] = {0xFF9999FF, 0xFFFFFF99, 0xFFAAFFAA, 0xFFFF9999,
                                          0xFFFFFFFF, 0xFF99FFFF, 0xFF999999};
constexpr gfx::Color kOnColor = 0xAA22FF22;
constexpr gfx::Color kOffColor = 0xAAFF2222;
constexpr int kFirstEffectLine = 4;

}  // namespace

gfx::Color CategoryColor(int category, gfx::Color previous) {
  if (category < 0 || category >= static_cast<int>(std::size(kCategoryColors))) return previous;
  return kCategoryColors[category];
}

void DrawStatistics(const Timeline& timeline) {
  char line[1024];
  // Carried from one effect to the next, so a category outside the table takes the colour of the
  // line above, or white on the first line.
  gfx::Color color = 0xFFFFFFFF;
  int i = 0;
  for (const auto& effect : timeline.Effects()) {
    if (!effect->IsActive()) continue;
    // The duration is the effect's window, so a start of 10 and an end of 25 show 15.00; text
    // beyond the buffer is cut.
    std::snprintf(line, sizeof line, "%s: %s %3.3f / %3.2f", effect->EffectType().c_str(), effect->EffectFile().c_str(),
                  static_cast<double>(effect->LocalTime()),
                  static_cast<double>(effect->EndTime() - effect->StartTime()));
    color = CategoryColor(effect->Category(), color);
    DrawDebugInfo(line, kFirstEffectLine + i, color, false, 30, 10, 1);
    // An active effect that is switched off keeps its line, though the timeline neither updates
    // nor renders it.
    bool on = effect->IsOn();
    DrawDebugInfo(on ? "ON" : "OFF", kFirstEffectLine + i, on ? kOnColor : kOffColor, false, 5, 10, 1);
    ++i;
  }
  // UpdatePass clears these counters and RenderPass draws them after its effects, so they cover
  // the current frame.
  const MeshStatistics& s = meshStats;
  std::snprintf(line, sizeof line, "meshes %d / %d", s.meshesDrawn, s.meshesTotal);
  DrawDebugInfo(line, i + 5, 0xFFFFFFFF, false, 10, 10, 1);
  std::snprintf(line, sizeof line, "faces %d / %d", s.facesDrawn, s.facesTotal);
  DrawDebugInfo(line, i + 6, 0xFFFFFFFF, false, 10, 10, 1);
  std::snprintf(line, sizeof line, "vertices %d / %d", s.verticesDrawn, s.verticesTotal);
  DrawDebugInfo(line, i + 7, 0xFFFFFFFF, false, 10, 10, 1);
  // A picture drawn smaller than the window says so (and at which size).
  if (renderer && renderer->renderScale.Named()) {
    std::snprintf(line, sizeof line, "render scale %s: %d x %d", RenderScaleText(renderer->renderScale).c_str(),
                  renderer->width, renderer->height);
    DrawDebugInfo(line, i + 8, 0xFFFFFFFF, false, 10, 10, 1);
  }
}
