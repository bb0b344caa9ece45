// platform/gfx/device_state: defaults of a new device.
#include "platform/gfx/device_state.h"

namespace gfx {

// Gives a new state object the same values as a later reset, and keeps the three transforms behind
// one selector.
DeviceState::DeviceState() { ResetToDefaults(); }

void DeviceState::ResetToDefaults() {
  for (uint32_t i = 0; i < renderStates_.size(); ++i) renderStates_[i] = DefaultRenderState(static_cast<RenderState>(i));
  for (int st = 0; st < 8; ++st)
    for (uint32_t i = 0; i < 32; ++i) stageStates_[st][i] = DefaultStageState(st, static_cast<StageState>(i));
  // Sampler defaults are the same for all 16 stages, while the texture-stage defaults above take
  // the stage number too.
  for (int st = 0; st < 16; ++st)
    for (uint32_t i = 0; i < 16; ++i) samplerStates_[st][i] = DefaultSamplerState(static_cast<SamplerState>(i));
  world_ = view_ = projection_ = math::Matrix();
  viewport = Viewport();
  scissor = Rect();
  targets = {};
  depth = {};
  textures = {};
  streams = {};
  indices = {};
  decl = {};
  fvf = 0;
  program = {};
}

const math::Matrix& DeviceState::Transform(TransformType t) const {
  switch (t) {
    case TransformType::View: return view_;
    case TransformType::Projection: return projection_;
    default: return world_;
  }
}

// Any type other than View and Projection writes the world matrix, matching what Transform reads
// back, so both switches must change together.
void DeviceState::SetTransformValue(TransformType t, const math::Matrix& m) {
  switch (t) {
    case TransformType::View: view_ = m; break;
    case TransformType::Projection: projection_ = m; break;
    default: world_ = m; break;
  }
}

}  // namespace gfx
