// effects/effect_kuva: images as quads (see the header).
#include "effects/effect_kuva.h"

#include "layout/config_store.h"
#include "platform/gfx/device.h"
#include "platform/os/debug.h"
#include "render/draw_states.h"
#include "render/fullscreen_pass.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/transforms.h"

namespace {
// Draws a list of layout images as textured planes in one device scene, one plane per child. For
// each child Render sets the depth switches, picks a view, loads the image, composes the world
// matrix and fills the shader parameters, while small lookups turn the layout's texts into blend
// factors and a technique name. Children draw in list order onto the same target, so order matters
// for blended images and for those drawn without depth. Across frames the effect remembers only
// which failed images it has reported.
constexpr const char* kShaderFile = "shaders/kuva.h";

math::Vector3 Vec3(const LayoutVector& v) { return {v[0], v[1], v[2]}; }

// A depth switch: on when the child is absent or truncates to exactly 1.
bool Switch(const LayoutElement& e, const char* name) {
  // Since the value is truncated, 1.9 still counts as on, while 0.9 and 2 are off.
  return e.CountChildren(name) == 0 || TruncateValue(e.GetFloat(name)) == 1;
}
}  // namespace

// "add" weights the picture by its alpha and "addna" ignores it: at alpha 0.25 the first adds a
// quarter of the colour, the second all of it. The match is case-sensitive, and an unknown text
// draws opaque.
KuvaBlend KuvaBlendMode(const std::string& blend) {
  if (blend == "add") return {true, gfx::Blend::SrcAlpha, gfx::Blend::One};
  if (blend == "addna") return {true, gfx::Blend::One, gfx::Blend::One};
  if (blend == "normal") return {true, gfx::Blend::SrcAlpha, gfx::Blend::InvSrcAlpha};
  return {false, gfx::Blend::SrcAlpha, gfx::Blend::InvSrcAlpha};
}

// The empty string Render passes for a child without `blur` also lands on the plain technique.
const char* KuvaTechnique(const std::string& blur) {
  if (blur == "line") return "RenderBlurLine";
  if (blur == "line_disp") return "RenderBlurLineDisp";
  if (blur == "line_disp_rgb") return "RenderBlurLineDispRGB";
  if (blur == "xy") return "RenderBlurXY";
  if (blur == "xy_disp_rgb") return "RenderBlurXYDispRGB";
  return "Render";
}

math::Matrix KuvaFixedView() { return math::MatrixLookAtLH({0.0f, 0.0f, -7.5f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}); }

EffectKuva::EffectKuva() : EffectWithShader(kShaderFile, OnShaderReload::Keep) {}

void EffectKuva::Render() {
  if (!renderer || !renderer->device || !layout || !shader_) return;
  using gfx::RenderState;
  gfx::Device& d = *renderer->device;
  Shader& shader = *shader_;
  fx::Effect* fx = shader.effect.get();
  ApplyStartStates(d, start_states::kSprites);
  // Leaving here is balanced, as EndScene is owed only after a successful BeginScene.
  if (gfx::Failed(d.BeginScene())) return;

  // A 90 degree field of view serves both cameras; the scene camera supplies only its view, not
  // its own fov. With the fixed camera 7.5 units away, the plane through the origin shows from
  // -7.5 to 7.5 in height.
  const math::Matrix projection =
      math::MatrixPerspectiveFovLH(math::kPi / 2, renderer->projectionAspect, 1.0f, 10000.0f);
  d.SetTransform(gfx::TransformType::Projection, projection);
  const float width = static_cast<float>(renderer->width);
  const float height = static_cast<float>(renderer->height);

  const int count = layout->CountChildren("image");
  for (int i = 0; i < count; ++i) {
    const LayoutElement& m = layout->GetChild("image", i);
    // The depth switches hold for the children after a hidden one too.
    d.SetRenderState(RenderState::ZWriteEnable, Switch(m, "zwrite") ? 1u : 0u);
    d.SetRenderState(RenderState::ZEnable, Switch(m, "zenable") ? 1u : 0u);
    // Only a hide of exactly 1 skips the child, and it does so before its image is loaded.
    if (m.hide == 1) continue;

    const math::Matrix view = m.GetFloat("setcamera") > 0.5f ? KuvaFixedView() : sceneCamera.ViewMatrix();
    d.SetTransform(gfx::TransformType::View, view);
    const std::string& file = m.GetString("file");
    TextureEntry* image = renderer->LoadTexture(file);
    // The load is tried again on each frame, so the set of names keeps this line to once per file
    // for the life of the effect.
    if (!image) {
      // The image loader has already warned, naming the file and the reason.
      if (reportedImages_.insert(file).second)
        os::DebugPrintf("kuva: image \"%s\" did not load; it is not drawn\n", file.c_str());
      // Only this child is dropped; the ones after it are still drawn.
      continue;
    }

    const math::Vector3 position = Vec3(m.GetVector("position"));
    const math::Vector3 scale = Vec3(m.GetVector("scale"));
    const math::Vector3 rotate = Vec3(m.GetVector("rotate"));
    math::Matrix world;
    ComposeTransform(world, &position, &scale, &rotate);
    d.SetTransform(gfx::TransformType::World, world);

    const LayoutValue color = m.GetValue("color");
    const float intensity = m.GetFloat("intensity");
    // A missing scale has to mean 1, since 0 would stretch a single point of the image over the
    // whole quad. A scale that is present is used as written.
    const LayoutValue texScale = m.CountChildren("texcoord_scale") > 0 ? m.GetValue("texcoord_scale")
                                                                       : LayoutValue{1.0f, 1.0f, 1.0f, 1.0f};
    const LayoutValue texOfs = m.GetValue("texcoord_ofs");
    const KuvaBlend blend = KuvaBlendMode(m.GetString("blend"));
    const LayoutValue blurSize = m.GetValue("blur_size");
    const LayoutValue blurDisp = m.GetValue("blur_disp");
    const LayoutValue blurDispRgb = m.GetValue("blur_disp_rgb");
    // Only the first component counts, cut to a whole number.
    const int samples = TruncateValue(m.GetValue("blur_samples")[0]);
    static const std::string kNone;
    const std::string& blur = m.CountChildren("blur") > 0 ? m.GetString("blur") : kNone;
    if (fx) {
      // The order matters: a vertex goes through world, then view, then projection.
      fx->SetMatrix(shader_params::kWorldViewProjection, world * view * projection);
      fx->SetFloat(shader_params::kWindowWidth, width);
      fx->SetFloat(shader_params::kWindowHeight, height);
      // Intensity scales the colour but not alpha: colour (1, 0.5, 0) at intensity 2 becomes (2,
      // 1, 0) with alpha unchanged.
      fx->SetVector("g_color", math::Vector4(color[0] * intensity, color[1] * intensity, color[2] * intensity,
                                             m.GetFloat("alpha")));
      fx->SetVector(shader_params::kTexCoordScale, math::Vector4(texScale[0], texScale[1], texScale[2], texScale[3]));
      fx->SetVector(shader_params::kTexCoordOfs, math::Vector4(texOfs[0], texOfs[1], texOfs[2], texOfs[3]));
      // The first two components are divided by the screen size, so 8 on a 1280 wide screen
      // becomes 0.00625; the other two pass through unscaled.
      fx->SetVector("g_blurSize", math::Vector4(blurSize[0] / width, blurSize[1] / height, blurSize[2], blurSize[3]));
      fx->SetVector("g_blurDisp", math::Vector4(blurDisp[0], blurDisp[1], blurDisp[2], 0.0f));
      fx->SetVector("g_blurDispRGB", math::Vector4(blurDispRgb[0], blurDispRgb[1], blurDispRgb[2], 0.0f));
      fx->SetInt("g_numSamples", samples);
    }
    // All three states are set for each child, because a child would otherwise inherit the
    // blending of the one before it.
    ApplyStartStates(d, {{RenderState::AlphaBlendEnable, blend.enable},
                        {RenderState::SrcBlend, blend.source},
                        {RenderState::DestBlend, blend.destination}});

    shader.Begin(KuvaTechnique(blur));
    // The shader samples stage 0.
    renderer->SetTexture(image, 0);
    // An empty Shader (failed compile) draws nothing rather than a fixed-function quad.
    if (shader.CommitChanges()) DrawPlane(1.0f);
    shader.End();
  }
  d.EndScene();
}
