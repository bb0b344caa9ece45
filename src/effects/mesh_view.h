// effects/mesh_view: the mesh effects that draw .x meshes into the G-buffer.
//
// EffectMeshView draws every `mesh` element of its file with its own transform, material
// override, animation sets, texture-coordinate parameters, optional repeated grids and
// replace rules (frames of the mesh drawn as other meshes, nestable). EffectRobo draws the
// same way but never applies replace rules. Both bind the G-buffer through GBufferPass and
// ignore the targets of their timeline entry.
#pragma once

#include <vector>

#include "demo/effect.h"
#include "render/gbuffer.h"

class EffectMeshView : public Effect {
 public:
  void Load() override;
  void Update() override {}
  void Render() override;

  // The replacement list of a `mesh` element (its `replace` children, recursively); loads
  // the replacement meshes and poses their animation sets.
  static std::vector<MeshReplacement> BuildReplacements(const LayoutElement& mesh);

 protected:
  // EffectRobo draws without replace rules.
  bool useReplacements_ = true;
  GBufferPass* pass_ = nullptr;
};

class EffectRobo : public EffectMeshView {
 public:
  EffectRobo() { useReplacements_ = false; }
};
