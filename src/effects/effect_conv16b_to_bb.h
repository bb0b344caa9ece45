// effects/effect_conv16b_to_bb: "hdr", tone mapping of the float scene target into the bound
// target (normally the back buffer), the last step of a frame.
//
// Every `hdr` child that is not hidden runs one full-screen pass of
// shaders/hdr_float_to_onezero.h; blending is off, so a later pass replaces an earlier one.
#pragma once

#include "effects/effect_with_shader.h"

// Load compiles shaders/hdr_float_to_onezero.h; F6 does not reload it.
class EffectConv16bToBB : public EffectWithShader {
 public:
  EffectConv16bToBB();

  void Update() override {}
  void Render() override;
};
