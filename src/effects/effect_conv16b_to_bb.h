// effects/effect_conv16b_to_bb: "hdr", tone mapping of the float scene target into the bound
// target (normally the back buffer), the last step of a frame.
//
// Every `hdr` child that is not hidden runs one full-screen pass of
// shaders/hdr_float_to_onezero.h; blending is off, so a later pass replaces an earlier one.
#pragma once

#include <memory>

#include "demo/effect.h"
#include "render/shader.h"

class EffectConv16bToBB : public Effect {
 public:
  ~EffectConv16bToBB() override;

  // Creates the Shader and compiles the tone-mapping effect file.
  void Load() override;
  void Update() override {}
  void Render() override;
  // Keeps the base behaviour: the tone-mapping shader is not reloaded by F6.

  // The compiled shader (tests read its parameters back).
  Shader* GetShader() const { return shader_.get(); }

 private:
  std::unique_ptr<Shader> shader_;
};
