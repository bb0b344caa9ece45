// effects/effect_pix_sim: "pixsim" and "shade", full-screen shader passes whose effect file
// is named by the layout.
//
// Both draw the plane over the targets the timeline entry bound, once per child element
// (`pixsim` or `shade` children, in document order), with the effect file the first child
// names. Each pass can read the four G-buffer targets by switch (`diffuse_on`, `depth_on`,
// `normal_on`, `ambspec_on`), any named texture (`texture` children: a render target of that
// name, else an image file) and vector parameters (`param` children), and chooses its
// blending (`blend_on`, `blend_mode` "add" for ONE + ONE, else SRCALPHA + INVSRCALPHA).
//
// "pixsim" is the simulation step: its shader also gets the frame's time step (clamped to
// +-0.2 s), so an entry with double-buffered float targets advances particle or field state
// one frame per pass, reading the previous state through the "_prev" twin of its targets.
// "shade" is a free shading pass over the G-buffer whose technique is `tech` ("Render").
#pragma once

#include <optional>
#include <string>

#include "effects/effect_with_shader.h"

// Load compiles the file the first child names; F6 reads the path again (F5 may have
// changed it) and compiles that file.
class EffectShaderPass : public EffectWithShader {
 public:
  void Update() override {}
  void Render() override;

 protected:
  // element: the child name ("pixsim" / "shade"); pathKey: the text naming the effect file;
  // withTimeStep: g_timeStep is set (pixsim); withTech: the technique comes from `tech`.
  EffectShaderPass(const char* element, const char* pathKey, bool withTimeStep, bool withTech);

  // The text `pathKey` of the first child (none without a layout).
  std::optional<std::string> ShaderFile() const override;

 private:
  const char* element_;
  const char* pathKey_;
  bool withTimeStep_;
  bool withTech_;
};

// "pixsim": the simulation pass.
class EffectPixSim : public EffectShaderPass {
 public:
  EffectPixSim();
};

// "shade": the shading pass with a selectable technique.
class EffectShade : public EffectShaderPass {
 public:
  EffectShade();
};
