// Start states as values: applying one sets exactly the states it holds (everything else stays
// as it stood), and "preset but with" replaces a held value instead of holding the state twice.
#include "render/draw_states.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/recording_device.h"
#include "support/recorded_calls.h"

namespace {

using gfx::RenderState;
using gfx::SamplerState;
using gfx::StageState;

// Checks StartStates from two sides on a recording device: ApplyStartStates puts a set in force,
// then the tests read the values that now stand and the list of calls that put them there. In the
// preset test, InForce turns a StateValue's kind, stage and state number back into the matching
// device getter. The call list shows what final values can't, such as a state set first to one
// value and then to another. Tests that prepare states beforehand clear the recorded calls before
// applying, so that their own setup isn't counted.
uint32_t InForce(const gfx::Device& d, const StateValue& s) {
  switch (s.kind) {
    case StateValue::Kind::Render:
      return d.GetRenderState(static_cast<RenderState>(s.state));
    case StateValue::Kind::Stage:
      return d.GetTextureStageState(s.stage, static_cast<StageState>(s.state));
    case StateValue::Kind::Sampler:
      return d.GetSamplerState(s.stage, static_cast<SamplerState>(s.state));
    // There is no getter to ask for a light, so the expected value is handed back and the
    // comparison in the preset loop passes by construction. For lights, the count of LightEnable
    // calls there is the real check.
    case StateValue::Kind::LightOff:
      break;
  }
  return s.value;  // lights are recorded only
}

TEST(StartStates, ApplySetsEveryHeldStateAndNothingElse) {
  const struct {
    const char* name;
    const StartStates& states;
  } presets[] = {
      {"kRendererDefaults", start_states::kRendererDefaults},
      {"kFullScreenPass", start_states::kFullScreenPass},
      {"kSprites", start_states::kSprites},
      {"kOpaqueImage", start_states::kOpaqueImage},
      {"kParticles", start_states::kParticles},
      {"kTexturedMesh", start_states::kTexturedMesh},
      {"kGBufferGeometry", start_states::kGBufferGeometry},
      {"kGBufferLighting", start_states::kGBufferLighting},
      {"kAdditive", start_states::kAdditive},
  };
  for (const auto& p : presets) {
    SCOPED_TRACE(p.name);
    // A new device for each preset, so that states left by one can't satisfy the checks of the
    // next.
    gfx::RecordingDevice d;
    // States no preset holds, set to values no new device has: they must survive.
    d.SetRenderState(RenderState::FogEnable, 1);
    d.SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(gfx::TextureOp::Add));
    d.SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(gfx::Address::Border));
    d.ClearCalls();

    ApplyStartStates(d, p.states);

    EXPECT_EQ(d.Calls().size(), p.states.size()) << "one call per held state";
    for (const std::string& line : d.Calls()) {
      const std::string op = ParseCall(line).op;
      EXPECT_TRUE(op == "SetRenderState" || op == "SetTextureStageState" || op == "SetSamplerState" ||
                  op == "LightEnable")
          << line;
    }
    for (const StateValue& s : p.states) EXPECT_EQ(InForce(d, s), s.value) << "state " << s.state;
    // A preset may or may not hold light 0 off. One that doesn't must not touch the light, hence
    // the expected count of 0.
    const bool lightOff = p.states.Find(StateValue::LightOff(0)) != nullptr;
    EXPECT_EQ(d.CallsStartingWith("LightEnable(0, 0)").size(), lightOff ? 1u : 0u);
    EXPECT_EQ(d.GetRenderState(RenderState::FogEnable), 1u);
    EXPECT_EQ(d.GetTextureStageState(1, StageState::ColorOp), static_cast<uint32_t>(gfx::TextureOp::Add));
    EXPECT_EQ(d.GetSamplerState(1, SamplerState::AddressU), static_cast<uint32_t>(gfx::Address::Border));
  }
}

TEST(StartStates, WithReplacesHeldValuesAndAddsTheRest) {
  const StartStates& base = start_states::kGBufferGeometry;
  const StartStates changed = base.With({
      {RenderState::ZFunc, gfx::Cmp::Greater},
      {RenderState::FogEnable, true},
      {RenderState::ZFunc, gfx::Cmp::Always},  // the last value named wins
  });
  // Three values are named but only one state is new: ZFunc is already held by the base, so both
  // its entries replace, and FogEnable alone adds one.
  EXPECT_EQ(changed.size(), base.size() + 1);
  // Find goes by kind, stage and state; the 0 is only a filler for the value and plays no part in
  // the lookup.
  EXPECT_EQ(changed.Find({RenderState::ZFunc, 0})->value, static_cast<uint32_t>(gfx::Cmp::Always));
  EXPECT_EQ(base.Find({RenderState::ZFunc, 0})->value, static_cast<uint32_t>(gfx::Cmp::LessEqual))
      << "the preset itself is unchanged";

  gfx::RecordingDevice d;
  // Never is neither the preset's LessEqual nor the new Always, so the value read at the end can
  // only come from the applied set.
  d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(gfx::Cmp::Never));
  d.ClearCalls();
  ApplyStartStates(d, changed);
  EXPECT_EQ(d.CallsStartingWith("SetRenderState(ZFunc").size(), 1u) << "the replaced value is not set first";
  EXPECT_EQ(d.GetRenderState(RenderState::ZFunc), static_cast<uint32_t>(gfx::Cmp::Always));
  EXPECT_EQ(d.GetRenderState(RenderState::FogEnable), 1u);
}

// A state is its kind, stage and name: equal enum numbers of different kinds or stages are
// different states, so one never overwrites another.
TEST(StartStates, KindAndStageTellStatesApart) {
  // The second and third entries share stage 0 and number 6 and differ only in kind; the third and
  // fourth differ only in stage. A comparison that ignored either would mix them up.
  const StartStates s{
      {RenderState::ZEnable, gfx::kZTrue},                            // 7
      {0, StageState::AlphaArg2, gfx::kArgTFactor},                   // 6
      {0, SamplerState::MinFilter, gfx::Filter::Point},               // 6
      {1, SamplerState::MinFilter, gfx::Filter::Anisotropic},         // 6, stage 1
      {0, SamplerState::MipFilter, gfx::Filter::Linear},              // 7
      StateValue::LightOff(0),
      StateValue::LightOff(1),
  };
  EXPECT_EQ(s.size(), 7u);
  gfx::RecordingDevice d;
  ApplyStartStates(d, s);
  EXPECT_EQ(d.GetRenderState(RenderState::ZEnable), 1u);
  EXPECT_EQ(d.GetTextureStageState(0, StageState::AlphaArg2), static_cast<uint32_t>(gfx::kArgTFactor));
  EXPECT_EQ(d.GetSamplerState(0, SamplerState::MinFilter), static_cast<uint32_t>(gfx::Filter::Point));
  EXPECT_EQ(d.GetSamplerState(1, SamplerState::MinFilter), static_cast<uint32_t>(gfx::Filter::Anisotropic));
  EXPECT_EQ(d.GetSamplerState(0, SamplerState::MipFilter), static_cast<uint32_t>(gfx::Filter::Linear));
  EXPECT_EQ(d.CallsStartingWith("LightEnable(1, 0)").size(), 1u);
}

// More distinct states than a set holds is a mistake in the caller, not a set cut short.
TEST(StartStatesDeathTest, MoreStatesThanTheCapacityStop) {
  StartStates s;
  // The stage is i % 16 and the sampler state 1 + i / 16, so no pair repeats: i = 15 gives stage
  // 15, state 1, and i = 16 gives stage 0, state 2. A repeated pair would replace a value, and the
  // set would not fill up.
  for (size_t i = 0; i < StartStates::kCapacity; ++i)
    s = s.With({{static_cast<int>(i % 16), static_cast<SamplerState>(1 + i / 16), 0u}});
  EXPECT_EQ(s.size(), StartStates::kCapacity);
  // A render state is new to a set full of sampler states, so it needs one slot more than there
  // is.
  EXPECT_DEATH(s.With({{RenderState::FogEnable, true}}), "");
}

}  // namespace
