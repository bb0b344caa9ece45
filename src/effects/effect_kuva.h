// effects/effect_kuva: "kuva", images drawn as textured quads in 3-D: titles, credits and
// overlays.
//
// Each `image` child, in document order, draws the plane mesh with its image placed by
// `position`, `rotate` (degrees) and `scale`, seen through the scene camera or, with
// `setcamera`, a fixed camera 7.5 units in front of the origin. The tint (`color` x
// `intensity`, `alpha`), the blend mode, the depth switches, the texture-coordinate scale
// and offset and a directional blur technique come from the same child. It draws into
// whatever the timeline entry bound.
#pragma once

#include <set>
#include <string>

#include "effects/effect_with_shader.h"
#include "platform/gfx/types.h"
#include "platform/math/math.h"

// Blending of one `blend` text (exact match): "add", "addna", "normal", else no blending.
struct KuvaBlend {
  bool enable = false;
  gfx::Blend source = gfx::Blend::SrcAlpha;
  gfx::Blend destination = gfx::Blend::InvSrcAlpha;
};
KuvaBlend KuvaBlendMode(const std::string& blend);

// The technique of one `blur` text (exact match); "Render" for anything else.
const char* KuvaTechnique(const std::string& blur);

// The fixed camera of `setcamera`: from (0, 0, -7.5) at the origin, y up.
math::Matrix KuvaFixedView();

// Load compiles shaders/kuva.h; F6 does not reload it.
class EffectKuva : public EffectWithShader {
 public:
  EffectKuva();

  void Update() override {}
  void Render() override;

 private:
  std::set<std::string> reportedImages_;
};
