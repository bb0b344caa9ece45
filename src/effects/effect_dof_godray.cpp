// effects/effect_dof_godray: depth of field and god rays (see the header).
#include "effects/effect_dof_godray.h"

#include "effects/post_process.h"
#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"

namespace {

// Runs a chosen number of full-screen shader passes that swap between two targets, once over the
// scene itself and once over a separate picture that is then added onto the scene. Start has to
// succeed first: it fills Passes, opens the device scene and sets the parameters that PingPong
// relies on. PingPong then changes only the source texture, the strength and the target. Each
// Render that got past Start closes the scene with EndScene.
constexpr const char* kTemp0 = "rt16b_bufferTemp0";
constexpr const char* kTemp1 = "rt16b_bufferTemp1";
constexpr const char* kTempBack = "rt16b_bufferTempBack";

TextureEntry* FullTarget(const char* name) { return post::Target(renderer->width, renderer->height, name); }

// One pass of the technique already begun: commit, then the plane.
void Draw(Shader& shader) {
  // When the commit reports false the plane is skipped, so no quad is drawn without a working
  // shader.
  if (shader.CommitChanges()) DrawPlane(1.0f);
}

}  // namespace

EffectPingPong::EffectPingPong(const char* childName, const char* shaderFile)
    : EffectWithShader(shaderFile, OnShaderReload::Reload), childName_(childName) {}

bool EffectPingPong::Start(Passes& p, bool withCamera) {
  if (!renderer || !renderer->device || !layout || !shader_) return false;
  // All checks and target lookups come before BeginScene, so a caller that gets false returns
  // without owing an EndScene.
  gfx::Device& d = *renderer->device;
  p.element = &layout->GetChild(childName_, 0);
  ApplyStartStates(d, start_states::kFullScreenPass);
  p.scene = FullTarget(post::kSceneTarget);
  p.temp0 = FullTarget(kTemp0);
  if (withCamera) {
    p.back = FullTarget(kTempBack);
    FullTarget(kTemp1);
  }
  if (gfx::Failed(d.BeginScene())) return false;
  SetIdentityTransforms(d);

  Shader& shader = *shader_;
  GBufferPass* gbuffer = GBufferPass::Instance();
  if (fx::Effect* e = shader.effect.get()) {
    e->SetMatrix(shader_params::kWorldViewProjection, math::Matrix());
    if (withCamera) {
      e->SetMatrix(shader_params::kView, sceneCamera.ViewMatrix());
      // The light is placed in the world and found on the screen with the projection the
      // scene was drawn with; without a camera 45 degrees keeps the shader finite.
      SceneCamera camera = sceneCamera;
      // The negated test also replaces a NaN fov, which a plain "<= 0" would let through. Only the
      // local copy is changed; sceneCamera keeps its value.
      if (!(camera.fov > 0.0f)) camera.fov = 0.25f;
      e->SetMatrix("g_mProjection", camera.ProjectionMatrix(renderer->projectionAspect));
    }
    e->SetFloat(shader_params::kWindowWidth, static_cast<float>(renderer->width));
    e->SetFloat(shader_params::kWindowHeight, static_cast<float>(renderer->height));
  }
  if (gbuffer) {
    shader.SetTexture(shader_params::kDepth, gbuffer->depthTarget);
    shader.SetTexture(shader_params::kNormal, gbuffer->normalTarget);
  }
  shader.SetTexture(shader_params::kDiffuse, p.temp0);
  ApplyStartStates(d, start_states::kAlphaBlend.With(start_states::kOpaque));

  const LayoutElement& e = *p.element;
  p.loops = e.GetInt("blur_loops");
  p.strength = e.GetFloat("blur_strength");
  p.loopAdd = e.GetFloat("blur_strength_loop_add");
  // withCamera also tells the two effects apart here: only dof, which passes false, reads
  // current_pixel_weight.
  if (!withCamera && shader.effect) shader.effect->SetFloat("g_current_pixel_weight", e.GetFloat("current_pixel_weight"));
  post::SetShaderInputs(shader, e, childName_, reportedTextures_);
  return true;
}

// With strength 1 and loopAdd 0.5, passes 0, 1 and 2 run at 1, 1.5 and 2, or at 1, 1.5 and 3 when
// squared. A loop count of 0 or less draws nothing.
void EffectPingPong::PingPong(const Passes& p, TextureEntry* first, bool squared) {
  Shader& shader = *shader_;
  shader.Begin("Render");
  for (int i = 0; i < p.loops; ++i) {
    const float fi = static_cast<float>(i);
    if (shader.effect) shader.effect->SetFloat("g_blur_strength", p.strength + (squared ? fi * fi : fi) * p.loopAdd);
    // From pass 1 on, the source is the target the previous pass drew into, so it has to be
    // unbound as a render target before it is sampled.
    renderer->RestoreBackBuffer();
    TextureEntry* source = i % 2 ? p.temp0 : first;
    TextureEntry* destination = i % 2 ? first : p.temp0;
    shader.SetTexture(shader_params::kDiffuse, source);
    // Without this check a missing target would send the pass into the back buffer.
    if (!destination) continue;
    renderer->SetRenderTarget(destination, 0);
    Draw(shader);
  }
  shader.End();
}

EffectDof::EffectDof() : EffectPingPong("dof", "shaders/dof.h") {}

void EffectDof::Render() {
  Passes p;
  if (!Start(p, false)) return;
  TextureEntry* scene = p.scene;
  PingPong(p, scene, false);
  renderer->RestoreBackBuffer();
  if (scene) renderer->SetRenderTarget(scene, 0);
  renderer->device->EndScene();
}

EffectGodRay::EffectGodRay() : EffectPingPong("godray", "shaders/godray.h") {}

void EffectGodRay::Render() {
  Passes p;
  if (!Start(p, true)) return;
  gfx::Device& d = *renderer->device;
  Shader& shader = *shader_;
  TextureEntry* scene = p.scene;
  TextureEntry* back = p.back;

  // The light-shaft source picture.
  renderer->RestoreBackBuffer();
  // No texture is bound here, so "RenderBack" works from the inputs Start left on the shader.
  if (back) {
    renderer->SetRenderTarget(back, 0);
    shader.Begin("RenderBack");
    Draw(shader);
    shader.End();
  }

  // The radial smear, ping-pong; the strength grows with the square of the pass number.
  PingPong(p, back, true);

  // Added onto the scene.
  renderer->RestoreBackBuffer();
  // With two loops, pass 0 wrote temp0 and pass 1 wrote back, the picture read below.
  if (scene) renderer->SetRenderTarget(scene, 0);
  ApplyStartStates(d, start_states::kAdditive);
  shader.Begin("RenderMix");
  shader.SetTexture(shader_params::kDiffuse, back);
  if (scene && back) Draw(shader);
  shader.End();
  // Puts back the blending Start had chosen, so the additive state does not leak into later
  // drawing.
  ApplyStartStates(d, start_states::kAlphaBlend.With(start_states::kOpaque));
  d.EndScene();
}
