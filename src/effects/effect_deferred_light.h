// effects/effect_deferred_light: "dflight", the light-pass companion of the deferred mixer.
//
// While active it prepares the device and its shader (shaders/deferred_light.h) with the four
// G-buffer targets, once per `dfmix` child of its element, but it draws no geometry: the
// visible deferred lighting is the mixer's. The picture in the bound targets is unchanged.
//
// Pairing: the technique "Render" is begun once when the element has at least one `dfmix`
// child (every child sets the same values, so one begin serves them all) and ended only when
// it was begun, so Begin and End always match.
#pragma once

#include "effects/effect_with_shader.h"

// Load compiles shaders/deferred_light.h; F6 compiles it again.
class EffectDeferredLight : public EffectWithShader {
 public:
  EffectDeferredLight();

  void Update() override {}
  void Render() override;
};
