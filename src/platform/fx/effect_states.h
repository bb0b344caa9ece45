// platform/fx/effect_states: state assignments of passes and sampler_state blocks as
// device calls ("SrcBlend = SrcAlpha" -> SetRenderState(SrcBlend, 5)).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fx/effect_source.h"

namespace fx {

// Which device call a state assignment becomes.
enum class StateTarget : uint8_t { Render, Sampler, Stage, Texture };

// How the value is read.
enum class ValueKind : uint8_t { Bool, Number, Float, Color, Enum };

// One assignment resolved against the device's state names.
struct ResolvedState {
  StateTarget target = StateTarget::Render;
  uint32_t state = 0;  // gfx::RenderState / SamplerState / StageState value
  int stage = -1;      // the [index] of the assignment; -1 = the sampler's own unit
  ValueKind kind = ValueKind::Number;
  std::vector<std::string> value;  // tokens, evaluated at Begin (they may name parameters)
  SourceLoc loc;
};

// Resolves a state by name (case does not matter). False for states this player does not
// model; `inSampler` selects the sampler-state vocabulary of sampler_state blocks.
bool ResolveState(const StateAssignment& a, bool inSampler, ResolvedState* out);

// Looks up a parameter's current first value for states that name one.
using ParamLookup = std::function<bool(const std::string& name, double* value)>;

// The 32-bit value of a state; false when the value cannot be read (`outOfRange` tells
// when that is because a number does not fit 32 bits).
bool EvaluateState(const ResolvedState& s, const ParamLookup& params, uint32_t* out, bool* outOfRange = nullptr);

}  // namespace fx
