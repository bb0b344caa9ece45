// render/fullscreen_pass: the full-screen pass rule (see the header).
#include "render/fullscreen_pass.h"

#include "platform/math/math.h"

void SetIdentityTransforms(gfx::Device& device) {
  const math::Matrix identity;
  device.SetTransform(gfx::TransformType::World, identity);
  device.SetTransform(gfx::TransformType::View, identity);
  device.SetTransform(gfx::TransformType::Projection, identity);
}

void BeginFullScreenPass(gfx::Device& device, Shader& shader, const std::string& technique) {
  SetIdentityTransforms(device);
  if (shader.effect) shader.effect->SetMatrix(shader_params::kWorldViewProjection, math::Matrix());
  shader.Begin(technique);
}

void FinishFullScreenPass(Shader& shader, const std::function<void()>& drawPlane) {
  // An empty Shader (failed compile) draws nothing rather than a fixed-function plane.
  if (shader.CommitChanges() && drawPlane) drawPlane();
  shader.End();
}
