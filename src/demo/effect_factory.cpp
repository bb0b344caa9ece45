// demo/effect_factory: the table of effect classes.
#include "demo/effect_factory.h"

#include <vector>

#include "demo/effect.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"

namespace {

// One class of the table. The category only colours the effect's line in the
// statistics; keeping it here, beside the name, means a new class cannot get
// it wrong.
struct EffectClass {
  const char* typeName;
  int category;
  EffectConstructor construct;  // empty until the class's module installs it
};

// The classes, in matching order, with the class and the files that hold it.
// The effect and game modules sit above this one, so they install their
// constructors (SetEffectClass) at start-up; a row without one is an unknown
// name.
EffectClass kEffectClasses[] = {
    {"mesh", 2, nullptr},          // EffectMeshView       effects/mesh_view.*
    {"game_proto", 2, nullptr},    // EffectGameProto      games/game_proto.*
    {"game_cubicle", 2, nullptr},  // EffectGameCubicle    games/game_cubicle.*
    {"kuva", 2, nullptr},          // EffectKuva           effects/effect_kuva.*
    {"hdr", 6, nullptr},           // EffectConv16bToBB    effects/effect_conv16b_to_bb.*
    {"dfmix", 4, nullptr},         // EffectDeferredMixer  effects/effect_deferred_mixer.*
    {"dflight", 4, nullptr},       // EffectDeferredLight  effects/effect_deferred_light.*
    {"camera", 0, nullptr},        // EffectCamera         effects/scene_effects.*
    {"offset", 0, nullptr},        // EffectOffset         effects/scene_effects.*
    {"light", 1, nullptr},         // EffectLight          effects/scene_effects.*
    {"blit", 2, nullptr},          // EffectBlit           effects/effect_blit.*
    {"shade", 3, nullptr},         // EffectShade          effects/effect_pix_sim.*
    {"dof", 5, nullptr},           // EffectDof            effects/effect_dof_godray.*
    {"robo", 2, nullptr},          // EffectRobo           effects/mesh_view.*
    {"godray", 5, nullptr},        // EffectGodRay         effects/effect_dof_godray.*
    {"glow", 5, nullptr},          // EffectGlow           effects/effect_glow.*
    {"pixpart", 2, nullptr},       // EffectPixParticles   effects/effect_pix_particles.*
    {"pixsim", 3, nullptr},        // EffectPixSim         effects/effect_pix_sim.*
};

struct TestClass {
  std::string typeName;
  EffectConstructor construct;
  int category;
};

std::vector<TestClass>& TestClasses() {
  static std::vector<TestClass> classes;
  return classes;
}

std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

std::unique_ptr<Effect> CreateEffect(const std::string& typeName, const std::string& where) {
  if (Pump()) Pump()();

  std::unique_ptr<Effect> effect;
  int category = 2;
  bool matched = false;
  for (const EffectClass& row : kEffectClasses) {
    if (typeName == row.typeName && row.construct) {
      effect = row.construct();
      category = row.category;
      matched = true;
      break;
    }
  }
  if (!matched) {
    for (const TestClass& row : TestClasses()) {
      if (typeName == row.typeName) {
        effect = row.construct();
        category = row.category;
        matched = true;
        break;
      }
    }
  }
  if (!matched)
    os::Fatal("Error in timeline",
              os::Format("Error:\nUnknown effect name \"%s\" in timeline.%s%s", typeName.c_str(),
                         where.empty() ? "" : "\n", where.c_str()),
              -1);
  if (effect) {
    effect->category = category;
    effect->effectType = typeName;
  }
  return effect;
}

void SetCreateEffectPump(std::function<void()> pump) { Pump() = std::move(pump); }

int EffectTypeCount() { return static_cast<int>(std::size(kEffectClasses)); }

const char* EffectTypeName(int index) {
  return index >= 0 && index < EffectTypeCount() ? kEffectClasses[index].typeName : nullptr;
}

int EffectTypeCategory(int index) {
  return index >= 0 && index < EffectTypeCount() ? kEffectClasses[index].category : -1;
}

bool SetEffectClass(const std::string& typeName, EffectConstructor construct) {
  for (EffectClass& row : kEffectClasses) {
    if (typeName == row.typeName) {
      row.construct = std::move(construct);
      return true;
    }
  }
  return false;
}

void RegisterTestEffect(const std::string& typeName, EffectConstructor construct, int category) {
  TestClasses().push_back({typeName, std::move(construct), category});
}

void ClearTestEffects() { TestClasses().clear(); }
