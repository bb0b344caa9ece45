// render/fullscreen_pass: the full-screen pass rule (see the header).
#include "render/fullscreen_pass.h"

#include "platform/math/math.h"

void BeginFullScreenPass(gfx::Device& device, Shader& shader, const std::string& technique) {
  const math::Matrix identity;
  device.SetTransform(gfx::TransformType::World, identity);
  device.SetTransform(gfx::TransformType::View, identity);
  device.SetTransform(gfx::TransformType::Projection, identity);
  if (shader.effect) shader.effect->SetMatrix(shader_params::kWorldViewProjection, identity);
  shader.Begin(technique);
}

void FinishFullScreenPass(Shader& shader, const std::function<void()>& drawPlane) {
  // An empty Shader (failed compile) draws nothing rather than a fixed-function plane.
  if (shader.CommitChanges() && drawPlane) drawPlane();
  shader.End();
}
