// platform/gfx/device_state: the state a device was asked for, kept the same way by every
// implementation (GlDevice compares it with what it last sent to GL; RecordingDevice only keeps it).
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

  uint32_t renderState(RenderState s) const { return renderStates_[static_cast<uint32_t>(s)]; }
  void setRenderState(RenderState s, uint32_t v) { renderStates_[static_cast<uint32_t>(s)] = v; }
  uint32_t stageState(int stage, StageState s) const { return stageStates_[stage][static_cast<uint32_t>(s)]; }
  void setStageState(int stage, StageState s, uint32_t v) { stageStates_[stage][static_cast<uint32_t>(s)] = v; }
  uint32_t samplerState(int stage, SamplerState s) const {
    return samplerStates_[stage][static_cast<uint32_t>(s)];
  }
  void setSamplerState(int stage, SamplerState s, uint32_t v) {
    samplerStates_[stage][static_cast<uint32_t>(s)] = v;
  }

  const math::Matrix& transform(TransformType t) const;
  void setTransform(TransformType t, const math::Matrix& m);

  Viewport viewport;
  Rect scissor;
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
