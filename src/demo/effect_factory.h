// demo/effect_factory: type name (the root `type` of an effect XML file) to
// effect class.
//
// One table maps the type names to classes, matched exactly and case-
// sensitively in table order. A name with no class ends the program with the
// "Unknown effect name" box.
#pragma once

#include <functional>
#include <memory>
#include <string>

class Effect;

// Builds one effect object (constructors do no loading).
using EffectConstructor = std::function<std::unique_ptr<Effect>()>;

// Creates the effect for `typeName`. Pumps window messages first, so the
// loading picture stays presented while a long timeline loads. A name with
// no class: box "Error in timeline" and exit -1; `where` (the effect file and
// timeline line the name came from, when known) is added below the box's text.
std::unique_ptr<Effect> CreateEffect(const std::string& typeName, const std::string& where = "");

// Installs what CreateEffect calls before each creation (the shell's
// message pump, so the window keeps answering while a long timeline loads); a
// hook, because the shell sits above the demo. nullptr calls nothing.
void SetCreateEffectPump(std::function<void()> pump);

// The type names the factory knows, in table order, whether or not their
// class exists yet (names without a class are still unknown to CreateEffect).
int EffectTypeCount();
const char* EffectTypeName(int index);
// The statistics category of a table row (-1 past the table).
int EffectTypeCategory(int index);

// Installs the class of a table row (the effect and game modules call this at
// start-up; an empty constructor makes the name unknown again). False when the
// name is not in the table.
bool SetEffectClass(const std::string& typeName, EffectConstructor construct);

// Convenience: the constructor of a default-constructible effect class.
template <class T>
EffectConstructor EffectClassOf() {
  return [] { return std::unique_ptr<Effect>(new T()); };
}

// Test-only classes under names of their own, tried after the table. The
// player never registers any.
void RegisterTestEffect(const std::string& typeName, EffectConstructor construct, int category = 2);
// Forgets every test-only class.
void ClearTestEffects();
