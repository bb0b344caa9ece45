// effects/effect_dof_godray: "dof" and "godray", post effects that ping-pong one technique
// over the scene target with the G-buffer depth and normals at hand.
//
// Both read the first `dof` (or `godray`) child of their element: `blur_loops` passes,
// each at strength `blur_strength` plus `blur_strength_loop_add` times the pass number
// (dof) or its square (god rays), and any number of free shader inputs (`texture` and
// `param` children, see post::SetShaderInputs). They ignore the entry's own targets and
// leave "rt16b_buffer0" bound at index 0.
//   dof     passes alternate between "rt16b_buffer0" and "rt16b_bufferTemp0", so an even
//           count ends in the scene
//   godray  "RenderBack" draws the light-shaft source into "rt16b_bufferTempBack", the
//           passes alternate between it and "rt16b_bufferTemp0", and "RenderMix" adds
//           "rt16b_bufferTempBack" onto the scene
#pragma once

#include <set>
#include <string>

#include "effects/effect_with_shader.h"
#include "render/render_targets.h"

// Load compiles the effect's file (shaders/dof.h, shaders/godray.h); F6 compiles it again.
class EffectPingPong : public EffectWithShader {
 public:
  void Update() override {}

 protected:
  EffectPingPong(const char* childName, const char* shaderFile);

  // What the common start of both effects read.
  struct Passes {
    const LayoutElement* element = nullptr;
    int loops = 0;
    float strength = 0.0f;
    float loopAdd = 0.0f;
    TextureEntry* scene = nullptr;
    TextureEntry* temp0 = nullptr;
    TextureEntry* back = nullptr;  // god rays only
  };
  // Device state, the targets, BeginScene and the shared parameters and inputs. False when
  // there is nothing to draw with or BeginScene failed (nothing begun then).
  bool Start(Passes& passes, bool withCamera);
  // The "Render" passes, ping-pong: pass i reads `first` (even passes) or temp0 (odd ones)
  // and draws into the other, at blur_strength plus i (or i squared) times the loop add.
  void PingPong(const Passes& passes, TextureEntry* first, bool squared);

 private:
  const char* childName_;
  std::set<std::string> reportedTextures_;
};

class EffectDof : public EffectPingPong {
 public:
  EffectDof();
  void Render() override;
};

class EffectGodRay : public EffectPingPong {
 public:
  EffectGodRay();
  void Render() override;
};
