// effects/effect_classes: one line per effect class of this module.
#include "effects/effect_classes.h"

#include "demo/effect_factory.h"
#include "effects/mesh_view.h"
#include "effects/scene_effects.h"

void RegisterEffectClasses() {
  // Each effect family adds its rows here: SetEffectClass("name", EffectClassOf<EffectX>());
  SetEffectClass("camera", EffectClassOf<EffectCamera>());
  SetEffectClass("offset", EffectClassOf<EffectOffset>());
  SetEffectClass("light", EffectClassOf<EffectLight>());
  SetEffectClass("mesh", EffectClassOf<EffectMeshView>());
  SetEffectClass("robo", EffectClassOf<EffectRobo>());
  // The scene state these effects write is reset, and their materials and shader reloaded,
  // by the timeline.
  InstallSceneHooks();
}
