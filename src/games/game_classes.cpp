// games/game_classes: one line per game effect.
#include "games/game_classes.h"

#include "demo/effect_factory.h"

void RegisterGameClasses() {
  // SetEffectClass("game_proto", EffectClassOf<EffectGameProto>()); and so on.
}
