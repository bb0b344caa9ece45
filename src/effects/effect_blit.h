// effects/effect_blit: "blit", image files drawn as full-screen quads with the fixed-function
// pipeline (no shader).
//
// Each `blit` child that is not hidden names an image (`file`); it is stretched over the whole
// bound target. An image that does not load draws nothing and the later children still draw.
#pragma once

#include "demo/effect.h"

class EffectBlit : public Effect {
 public:
  void Load() override {}
  void Update() override {}
  void Render() override;
};
