// games/game_classes: one line per game effect, with the files that hold it.
#include "games/game_classes.h"

#include "demo/effect_factory.h"
#include "games/game_cubicle.h"
#include "games/game_proto.h"

void RegisterGameClasses() {
  SetEffectClass("game_proto", EffectClassOf<EffectGameProto>());      // games/game_proto.*
  SetEffectClass("game_cubicle", EffectClassOf<EffectGameCubicle>());  // games/game_cubicle.*
}
