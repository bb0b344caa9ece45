// effects/scene_effects: the camera, offset and light effects.
//
// They draw nothing: while the timeline renders them they write the frame's scene state
// (render/scene_state.h), which the drawing effects placed after them read. Every value is
// folded with the weight its layers report, so a layer that clears what lies below it
// cross-fades from the state that earlier effects of the frame left.
#pragma once

#include "demo/effect.h"

// Timeline name "camera": eye, look-at point, up vector and field of view.
class EffectCamera : public Effect {
 public:
  void Load() override {}
  void Update() override {}
  void Render() override;
};

// Timeline name "offset": a translation added to meshes and lights placed after it.
class EffectOffset : public Effect {
 public:
  void Load() override {}
  void Update() override {}
  void Render() override;
};

// Timeline name "light": one light per `light` element, or one per frame of a mesh whose
// name contains the element's `lights` pattern.
class EffectLight : public Effect {
 public:
  void Load() override {}
  void Update() override {}
  void Render() override;
};
