// render/draw_states: applying a set of start states.
#include "render/draw_states.h"

// Sends the held entries to the device in the order they were first added, picking the setter by
// kind, which also decides the enum that the plain number in state is cast back to.
void ApplyStartStates(gfx::Device& d, const StartStates& states) {
  for (const StateValue& s : states) {
    switch (s.kind) {
      case StateValue::Kind::Render:
        d.SetRenderState(static_cast<gfx::RenderState>(s.state), s.value);
        break;
      case StateValue::Kind::Stage:
        d.SetTextureStageState(s.stage, static_cast<gfx::StageState>(s.state), s.value);
        break;
      case StateValue::Kind::Sampler:
        d.SetSamplerState(s.stage, static_cast<gfx::SamplerState>(s.state), s.value);
        break;
      // The light's index travels in stage, and state and value are not read: LightOff(0) becomes
      // LightEnable(0, false).
      case StateValue::Kind::LightOff:
        d.LightEnable(s.stage, false);
        break;
    }
  }
}
