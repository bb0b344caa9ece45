// effects/effect_pix_particles: GPU particle quads (see the header).
#include "effects/effect_pix_particles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/gbuffer.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/transforms.h"

namespace {

constexpr const char* kShaderFile = "shaders/pix_particle.h";

math::Vector4 V4(const LayoutValue& v) { return {v[0], v[1], v[2], v[3]}; }

// Quad i: two clockwise triangles over the corners (-1..1, -1..1), z = i.
void FillQuads(float* out) {
  static const float kCorners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  for (int i = 0; i < EffectPixParticles::kBatchSize; ++i)
    for (const auto& c : kCorners) {
      *out++ = c[0];
      *out++ = c[1];
      *out++ = static_cast<float>(i);
    }
}

// The view matrix with its rotation replaced by the identity (translation row kept): the
// shader rotates positions by g_mView itself, adds the billboard corner in view space and
// then applies world x viewBill x projection.
math::Matrix BillboardView(const math::Matrix& view) {
  math::Matrix m = view;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = r == c ? 1.0f : 0.0f;
  return m;
}

}  // namespace

EffectPixParticles::EffectPixParticles() : EffectWithShader(kShaderFile, OnShaderReload::Reload) {}

EffectPixParticles::~EffectPixParticles() {
  // Only on the device it was made on: without a renderer, or with one that draws on
  // another device (tests replace it), the buffer went with its device.
  if (quadBuffer_ && renderer && renderer->device == quadDevice_) quadDevice_->DestroyVertexBuffer(quadBuffer_);
}

gfx::VertexBufferHandle EffectPixParticles::QuadBuffer() const {
  // A renderer replaced in tests must not be handed a handle of its predecessor's device.
  if (!renderer || renderer->device != quadDevice_) return {};
  return quadBuffer_;
}

void EffectPixParticles::Load() {
  EffectWithShader::Load();
  if (!quadBuffer_) MakeQuadBuffer();
}

void EffectPixParticles::MakeQuadBuffer() {
  if (!renderer || !renderer->device) return;
  gfx::Device& d = *renderer->device;
  gfx::VertexBufferHandle vb;
  if (gfx::Failed(d.CreateVertexBuffer(kQuadBufferBytes, 0, gfx::Pool::Default, &vb))) {
    os::DebugPrintf("pixpart: the particle quad buffer (%u bytes) could not be created\n", kQuadBufferBytes);
    return;
  }
  void* bits = nullptr;
  if (gfx::Failed(d.LockVertexBuffer(vb, 0, kQuadBufferBytes, &bits, 0)) || !bits) {
    d.DestroyVertexBuffer(vb);
    return;
  }
  FillQuads(static_cast<float*>(bits));
  d.UnlockVertexBuffer(vb);
  quadDevice_ = &d;
  quadBuffer_ = vb;
}

TextureEntry* EffectPixParticles::FindPositions(const std::string& name) {
  if (TextureEntry* found = renderer->FindTexture(name)) return found;
  if (missingInputs_.count(name)) return nullptr;
  // Not a target (yet) and not loaded: a float image of positions is tried once. Only a
  // file that exists is handed to the loader, so a target name that simply has not been
  // drawn yet does not earn an image warning.
  std::error_code ec;
  if (!name.empty() && std::filesystem::is_regular_file(os::ResolveDataPath(name), ec))
    if (TextureEntry* image = renderer->LoadTexture(name)) return image;
  missingInputs_.insert(name);
  os::DebugPrintf("pixpart: input \"%s\" names no render target and no image file; its particles are not drawn\n",
                  name.c_str());
  return nullptr;
}

void EffectPixParticles::Render() {
  if (!renderer || !renderer->device || !layout) return;
  // A shader that did not compile draws nothing (the fixed-function pipeline would draw
  // every quad as a white square at the corner coordinates).
  if (!shader_ || !shader_->effect) return;
  using gfx::RenderState;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kParticles);
  if (gfx::Failed(d.BeginScene())) return;

  const bool deferred = layout->GetFloat("deferred") > 0.5f;
  GBufferPass* gbuffer = deferred ? GBufferPass::Instance() : GBufferPass::Existing();
  if (deferred && gbuffer) {
    gbuffer->Begin(clearFlags != 0);
    d.SetRenderState(RenderState::ZWriteEnable, 1);
  }

  const math::Matrix proj = sceneCamera.ProjectionMatrix(renderer->projectionAspect);
  d.SetTransform(gfx::TransformType::Projection, proj);
  const math::Matrix view = sceneCamera.ViewMatrix();
  d.SetTransform(gfx::TransformType::View, view);
  const math::Matrix viewBill = BillboardView(view);

  fx::Effect& e = *shader_->effect;
  const gfx::VertexBufferHandle quads = QuadBuffer();
  const float width = static_cast<float>(renderer->width);
  const int count = layout->CountChildren("pixpart");
  for (int i = 0; i < count; ++i) {
    const LayoutElement& p = layout->GetChild("pixpart", i);
    if (p.hide == 1) continue;

    // The required texts first, so a missing one is reported whatever else is wrong.
    const std::string& imageName = p.GetString("image");
    const std::string& heightName = p.GetString("height");
    const std::string& input = p.GetString("input");
    const std::string& inputVel = p.GetString("input_vel");
    const std::string& inputCol = p.GetString("input_col");
    const LayoutVector lines = p.GetVector("input_lines");
    TextureEntry* image = renderer->LoadTexture(imageName);
    TextureEntry* height = heightName.empty() ? image : renderer->LoadTexture(heightName);
    TextureEntry* positions = FindPositions(input);
    TextureEntry* velocities = renderer->FindTexture(inputVel);
    TextureEntry* colours = renderer->FindTexture(inputCol);
    if (!positions || !positions->texture) continue;

    shader_->Begin(deferred ? "RenderDeferred" : "Render");
    e.SetVector(shader_params::kTexCoordScale, {1, 1, 1, 1});
    e.SetVector(shader_params::kTexCoordOfs, {0, 0, 0, 0});
    e.SetFloat(shader_params::kWindowWidth, width);
    e.SetFloat(shader_params::kWindowHeight, static_cast<float>(renderer->height));
    shader_->SetTexture("g_texDiffuse", image);
    if (deferred) {
      shader_->SetTexture("g_texHeight", height);
      e.SetFloat("g_defHeight", p.GetFloat("def_height"));
      e.SetFloat("g_defBumpness", p.GetFloat("def_bumpness"));
    } else if (gbuffer) {
      // Forward particles fade out where they pass behind the scene in the G-buffer.
      shader_->SetTexture(shader_params::kDepth, gbuffer->depthTarget);
    }
    e.SetFloat(shader_params::kTime, localTime);
    shader_->SetTexture("g_texPartPos", positions);
    shader_->SetTexture("g_texPartVel", velocities);
    shader_->SetTexture("g_texPartCol", colours);
    // Texel size of the particle textures: the shader finds particle k at (k mod w, k div w).
    const float texW = static_cast<float>(positions->width > 0 ? positions->width : renderer->width);
    const float texH = static_cast<float>(positions->height > 0 ? positions->height : renderer->height);
    e.SetVector("g_texPartSize", {texW, texH, 1.0f / texW, 1.0f / texH});

    // Deferred particles write the G-buffer unblended (the factors stay for what follows).
    ApplyStartStates(d, deferred ? start_states::kAlphaBlend.With(start_states::kOpaque) : start_states::kAlphaBlend);

    e.SetMatrix(shader_params::kView, view);
    math::Matrix world;
    ComposeTransform(world, nullptr, nullptr, nullptr);
    d.SetTransform(gfx::TransformType::World, world);
    if (deferred) {
      e.SetMatrix(shader_params::kWorld, world);
      e.SetMatrix(shader_params::kView, view);
      e.SetMatrix("g_mViewBill", viewBill);
      e.SetMatrix(shader_params::kProj, proj);
    }
    e.SetMatrix(shader_params::kWorldViewProjection, world * viewBill * proj);

    e.SetFloat("g_depthClipMul", p.GetFloat("depth_clip_mul"));
    e.SetVector("g_color", V4(p.GetValue("color")));
    e.SetFloat("g_diffuse", p.GetFloat("diffuse"));
    e.SetFloat("g_specular", p.GetFloat("specular"));
    e.SetFloat("g_ambience", p.GetFloat("ambience"));
    e.SetFloat("g_size", p.GetFloat("size"));
    e.SetVector("g_aspect", V4(p.GetValue("aspect")));

    // input_lines counts rows of the window's width: x rows from row y.
    const int64_t total = static_cast<int64_t>(std::trunc(static_cast<double>(lines[0]) * width));
    const int64_t first = static_cast<int64_t>(std::trunc(static_cast<double>(width) * lines[1]));
    d.SetFVF(gfx::kFvfXyz);
    // A count below 1 (no rows, or a negative count) draws nothing; a batch left empty when
    // the count is a multiple of the batch size is not drawn either.
    for (int64_t b = 0; quads && total >= 1 && b <= total / kBatchSize; ++b) {
      const int64_t n = std::min<int64_t>(kBatchSize, total - b * kBatchSize);
      if (n < 1) break;
      e.SetFloat("g_particleIndexOffset", static_cast<float>(b * kBatchSize + first));
      shader_->CommitChanges();
      d.SetStreamSource(0, quads, 0, kVertexStride);
      d.DrawPrimitive(gfx::PrimitiveType::TriangleList, 0, static_cast<uint32_t>(2 * n));
    }
    shader_->End();
  }

  if (deferred && gbuffer) gbuffer->End();
  d.EndScene();
}
