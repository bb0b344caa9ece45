// effects/effect_classes: one line per effect class of this module.
#include "effects/effect_classes.h"

#include "demo/effect_factory.h"

void RegisterEffectClasses() {
  // Each effect family adds its rows here: SetEffectClass("name", EffectClassOf<EffectX>());
}
