// platform/gfx/device_state: the state a device was asked for, kept the same way by every
// implementation. The shared front end (device_front_end.h) keeps two of them: what callers set
// and what the back end last applied; a draw sends only their differences.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/types.h"
#include "platform/math/math.h"

namespace gfx {

struct StreamBinding {
  VertexBufferHandle buffer;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t frequency = 1;
  bool operator==(const StreamBinding&) const = default;
};

class DeviceState {
 public:
  DeviceState();

  // Back to the values of a new device (targets and bindings cleared too).
  void ResetToDefaults();

  uint32_t RenderStateValue(RenderState s) const { return renderStates_[static_cast<uint32_t>(s)]; }
  void SetRenderStateValue(RenderState s, uint32_t v) { renderStates_[static_cast<uint32_t>(s)] = v; }
  uint32_t StageStateValue(int stage, StageState s) const { return stageStates_[stage][static_cast<uint32_t>(s)]; }
  void SetStageStateValue(int stage, StageState s, uint32_t v) { stageStates_[stage][static_cast<uint32_t>(s)] = v; }
  uint32_t SamplerStateValue(int stage, SamplerState s) const {
    return samplerStates_[stage][static_cast<uint32_t>(s)];
  }
  void SetSamplerStateValue(int stage, SamplerState s, uint32_t v) {
    samplerStates_[stage][static_cast<uint32_t>(s)] = v;
  }

  const math::Matrix& Transform(TransformType t) const;
  void SetTransformValue(TransformType t, const math::Matrix& m);

  Viewport viewport;
  Rect scissor;  // the whole of target 0 unless set
  std::array<SurfaceHandle, 4> targets{};
  SurfaceHandle depth;
  std::array<TextureHandle, 16> textures{};
  std::array<StreamBinding, 4> streams{};
  IndexBufferHandle indices;
  VertexDeclHandle decl;
  uint32_t fvf = 0;  // nonzero when the declaration came from SetFVF
  ProgramHandle program;

 private:
  // Indexed by the enum values (all below these sizes).
  std::array<uint32_t, 256> renderStates_{};
  std::array<std::array<uint32_t, 32>, 8> stageStates_{};
  std::array<std::array<uint32_t, 16>, 16> samplerStates_{};
  math::Matrix world_, view_, projection_;
};

}  // namespace gfx
