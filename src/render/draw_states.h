// render/draw_states: the device states a draw starts from, as values.
//
// A StartStates holds a few (state, value) pairs: render states, texture-stage and sampler
// states of one stage, and "light N off". ApplyStartStates sets exactly the pairs it holds and
// leaves every other state as it is, so a preset says both what a pass needs and what it does
// not touch. A pass that needs a preset with a few values changed writes it as one line:
//
//   ApplyStartStates(d, start_states::kTexturedMesh.With({{RenderState::ZFunc, Cmp::LessEqual}}));
//
// The device front end drops a set that changes nothing, so applying a preset whose values are
// already in force costs no device work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <type_traits>

#include "platform/gfx/device.h"

// A value a state can take: one of the gfx enums, a bool or a number.
template <class V>
concept StateValueType = std::is_enum_v<V> || std::is_integral_v<V>;

// One state with its value.
struct StateValue {
  enum class Kind : uint8_t { Render, Stage, Sampler, LightOff };

  Kind kind = Kind::Render;
  uint8_t stage = 0;   // stage or sampler index; the light's index for LightOff
  uint32_t state = 0;  // the RenderState / StageState / SamplerState
  uint32_t value = 0;

  constexpr StateValue() = default;
  template <StateValueType V>
  constexpr StateValue(gfx::RenderState s, V v)
      : kind(Kind::Render), state(static_cast<uint32_t>(s)), value(static_cast<uint32_t>(v)) {}
  template <StateValueType V>
  constexpr StateValue(int stageIndex, gfx::StageState s, V v)
      : kind(Kind::Stage),
        stage(static_cast<uint8_t>(stageIndex)),
        state(static_cast<uint32_t>(s)),
        value(static_cast<uint32_t>(v)) {}
  template <StateValueType V>
  constexpr StateValue(int samplerIndex, gfx::SamplerState s, V v)
      : kind(Kind::Sampler),
        stage(static_cast<uint8_t>(samplerIndex)),
        state(static_cast<uint32_t>(s)),
        value(static_cast<uint32_t>(v)) {}
  // Fixed-function light `index` switched off.
  static constexpr StateValue LightOff(int index) {
    StateValue s;
    s.kind = Kind::LightOff;
    s.stage = static_cast<uint8_t>(index);
    return s;
  }

  // The same state (whatever the values).
  constexpr bool SameState(const StateValue& o) const { return kind == o.kind && stage == o.stage && state == o.state; }
  constexpr bool operator==(const StateValue&) const = default;
};

// A set of states with their values; each state at most once.
class StartStates {
 public:
  static constexpr size_t kCapacity = 40;

  constexpr StartStates() = default;
  // A state named twice keeps its last value.
  constexpr StartStates(std::initializer_list<StateValue> states) {
    for (const StateValue& s : states) Put(s);
  }

  // These states with `changes` on top: a state held already takes the new value, the others
  // are added.
  constexpr StartStates With(std::initializer_list<StateValue> changes) const {
    StartStates r = *this;
    for (const StateValue& s : changes) r.Put(s);
    return r;
  }
  constexpr StartStates With(const StartStates& changes) const {
    StartStates r = *this;
    for (const StateValue& s : changes) r.Put(s);
    return r;
  }

  // The entry held for the state of `key` (its value aside); null when the state is not held.
  constexpr const StateValue* Find(const StateValue& key) const {
    for (const StateValue& s : *this)
      if (s.SameState(key)) return &s;
    return nullptr;
  }

  constexpr const StateValue* begin() const { return states_.data(); }
  constexpr const StateValue* end() const { return states_.data() + count_; }
  constexpr size_t size() const { return count_; }

 private:
  constexpr void Put(const StateValue& s) {
    for (size_t i = 0; i < count_; ++i)
      if (states_[i].SameState(s)) {
        states_[i].value = s.value;
        return;
      }
    // Presets are far below the capacity; a constant one over it does not compile.
    if (count_ == kCapacity) std::abort();
    states_[count_++] = s;
  }

  std::array<StateValue, kCapacity> states_{};
  size_t count_ = 0;
};

// Sets every state `states` holds, and only those.
void ApplyStartStates(gfx::Device& device, const StartStates& states);

namespace start_states {

using gfx::RenderState;
using gfx::SamplerState;
using gfx::StageState;

// What every context frame starts from (Renderer::SetDefaultRenderStates): no culling or
// depth test, blending on with one / zero, stage 0 texture x current (alpha from the
// texture), lighting off.
inline constexpr StartStates kRendererDefaults{
    {RenderState::CullMode, gfx::Cull::None},
    {RenderState::Lighting, false},
    StateValue::LightOff(0),
    {RenderState::SrcBlend, gfx::Blend::One},
    {RenderState::DestBlend, gfx::Blend::Zero},
    {RenderState::ZEnable, gfx::kZFalse},
    {RenderState::ZWriteEnable, false},
    {RenderState::ZFunc, gfx::Cmp::Always},
    {0, StageState::ColorOp, gfx::TextureOp::Modulate},
    {0, StageState::ColorArg0, gfx::kArgCurrent},
    {0, StageState::ColorArg1, gfx::kArgTexture},
    {0, StageState::ColorArg2, gfx::kArgCurrent},
    {0, StageState::AlphaOp, gfx::TextureOp::SelectArg1},
    {0, StageState::AlphaArg1, gfx::kArgTexture},
    {0, StageState::AlphaArg2, gfx::kArgCurrent},
    {RenderState::Ambient, 0},
    {RenderState::AlphaBlendEnable, true},
};

// What every effect starts from: culling CCW, lighting and light 0 off, stage 0 colour is
// texture x current, a white texture factor, sampler 0 linear.
inline constexpr StartStates kTexturedStage{
    {RenderState::CullMode, gfx::Cull::CCW},
    {RenderState::Lighting, false},
    StateValue::LightOff(0),
    {0, StageState::ColorArg1, gfx::kArgTexture},
    {0, StageState::ColorArg2, gfx::kArgCurrent},
    {0, StageState::ColorOp, gfx::TextureOp::Modulate},
    {RenderState::TextureFactor, 0xFFFFFFFFu},
    {0, SamplerState::MinFilter, gfx::Filter::Linear},
    {0, SamplerState::MagFilter, gfx::Filter::Linear},
};

// Stage 0 spelled out in full on top of kTexturedStage: texture coordinates 0 untransformed,
// argument 0 current, alpha blended from the texture by the diffuse alpha.
inline constexpr StartStates kFullStage0{
    {0, StageState::TexCoordIndex, 0},
    {0, StageState::TextureTransformFlags, 0},
    {0, StageState::ColorArg0, gfx::kArgCurrent},
    {0, StageState::AlphaOp, gfx::TextureOp::BlendDiffuseAlpha},
    {0, StageState::AlphaArg1, gfx::kArgTexture},
};

// Blending as one-line changes: off (the factors as they were), the factors of alpha blending
// alone, alpha blending, adding.
inline constexpr StartStates kOpaque{{RenderState::AlphaBlendEnable, false}};
inline constexpr StartStates kAlphaFactors{
    {RenderState::SrcBlend, gfx::Blend::SrcAlpha},
    {RenderState::DestBlend, gfx::Blend::InvSrcAlpha},
};
inline constexpr StartStates kAlphaBlend = kAlphaFactors.With({{RenderState::AlphaBlendEnable, true}});
inline constexpr StartStates kAdditive{
    {RenderState::AlphaBlendEnable, true},
    {RenderState::SrcBlend, gfx::Blend::One},
    {RenderState::DestBlend, gfx::Blend::One},
};

// Point filtering with `address` on both axes of sampler `stage`.
constexpr StartStates PointSampler(int stage, gfx::Address address) {
  return {{stage, SamplerState::MinFilter, gfx::Filter::Point},
          {stage, SamplerState::MagFilter, gfx::Filter::Point},
          {stage, SamplerState::AddressU, address},
          {stage, SamplerState::AddressV, address}};
}
// Point filtering and clamped addressing on sampler `stage` (the targets a pass reads texel
// for texel).
constexpr StartStates PointClamp(int stage) { return PointSampler(stage, gfx::Address::Clamp); }
// `address` on both axes of sampler `stage`.
constexpr StartStates Addressing(int stage, gfx::Address address) {
  return {{stage, SamplerState::AddressU, address}, {stage, SamplerState::AddressV, address}};
}

// A shader pass over the whole target (post effects, tone mapping, the pixel simulations):
// no blending (factors one / one), depth test LESSEQUAL without writes, sampler 0 reading
// texel for texel.
inline constexpr StartStates kFullScreenPass = kTexturedStage
                                                  .With({
                                                      {RenderState::AlphaBlendEnable, false},
                                                      {RenderState::SrcBlend, gfx::Blend::One},
                                                      {RenderState::DestBlend, gfx::Blend::One},
                                                      {RenderState::ZEnable, gfx::kZTrue},
                                                      {RenderState::ZWriteEnable, false},
                                                      {RenderState::ZFunc, gfx::Cmp::LessEqual},
                                                  })
                                                  .With(PointClamp(0));

// Textured planes in the scene, each choosing its own blending and depth switches: blending
// on with one / zero until one does, alpha blended from the texture by the diffuse alpha,
// mirrored linear sampler 0, depth test LESSEQUAL (writes as they were).
inline constexpr StartStates kSprites = kTexturedStage.With({
    {RenderState::AlphaBlendEnable, true},
    {RenderState::SrcBlend, gfx::Blend::One},
    {RenderState::DestBlend, gfx::Blend::Zero},
    {0, SamplerState::AddressU, gfx::Address::Mirror},
    {0, SamplerState::AddressV, gfx::Address::Mirror},
    {0, StageState::AlphaOp, gfx::TextureOp::BlendDiffuseAlpha},
    {0, StageState::AlphaArg1, gfx::kArgTexture},
    {RenderState::ZEnable, gfx::kZTrue},
    {RenderState::ZFunc, gfx::Cmp::LessEqual},
});

// One opaque picture over the target (the loading screen, image blits): kSprites without
// blending and with stage 0 in full.
inline constexpr StartStates kOpaqueImage = kSprites.With(kFullStage0).With(kOpaque);

// Particle quads: kTexturedStage with blending on (one / zero until the particles choose),
// wrapped sampler 0, depth test LESSEQUAL without writes.
inline constexpr StartStates kParticles = kTexturedStage.With({
    {RenderState::AlphaBlendEnable, true},
    {0, SamplerState::AddressU, gfx::Address::Wrap},
    {0, SamplerState::AddressV, gfx::Address::Wrap},
    {RenderState::SrcBlend, gfx::Blend::One},
    {RenderState::DestBlend, gfx::Blend::Zero},
    {RenderState::ZEnable, gfx::kZTrue},
    {RenderState::ZWriteEnable, false},
    {RenderState::ZFunc, gfx::Cmp::LessEqual},
});

// Meshes drawn with the fixed stage: stage 0 in full, wrapped linear sampler 0, no blending
// (one / zero), depth test LESS with writes.
inline constexpr StartStates kTexturedMesh = kTexturedStage.With(kFullStage0).With({
    {RenderState::AlphaBlendEnable, false},
    {0, SamplerState::AddressU, gfx::Address::Wrap},
    {0, SamplerState::AddressV, gfx::Address::Wrap},
    {RenderState::SrcBlend, gfx::Blend::One},
    {RenderState::DestBlend, gfx::Blend::Zero},
    {RenderState::ZEnable, gfx::kZTrue},
    {RenderState::ZWriteEnable, true},
    {RenderState::ZFunc, gfx::Cmp::Less},
});

// Meshes drawn into the G-buffer: kTexturedMesh with blending left on (one / zero, so
// opaque) and depth test LESSEQUAL.
inline constexpr StartStates kGBufferGeometry = kTexturedMesh.With({
    {RenderState::AlphaBlendEnable, true},
    {RenderState::ZFunc, gfx::Cmp::LessEqual},
});

// Passes that read the G-buffer and light the scene: alpha blending, no depth test or writes
// (the function is LESS for whoever turns the test back on).
inline constexpr StartStates kGBufferLighting = kTexturedStage.With(kAlphaBlend).With({
    {RenderState::ZEnable, gfx::kZFalse},
    {RenderState::ZWriteEnable, false},
    {RenderState::ZFunc, gfx::Cmp::Less},
});

}  // namespace start_states
