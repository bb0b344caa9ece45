// effects/mesh_view: meshes with transforms, materials, animation, grids and replace rules.
#include "effects/mesh_view.h"

#include <cmath>

#include "platform/gfx/device.h"
#include "render/draw_states.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/shader.h"
#include "render/transforms.h"

namespace {

math::Vector3 V3(const LayoutVector& v) { return {v[0], v[1], v[2]}; }
math::Vector4 V4(const LayoutValue& v) { return {v[0], v[1], v[2], v[3]}; }

// Plays the element's `animate` children on the mesh, each at its own envelope time.
void Animate(const LayoutElement& e, MeshEntry& mesh) {
  // Children play in document order on the same mesh. The set number is cut toward zero, so 1.9
  // picks set 1, and a missing `freq` counts as 1. A child whose envelope is not active makes no
  // call, so it leaves the pose as it stands.
  for (int i = 0, n = e.CountChildren("animate"); i < n; ++i) {
    const LayoutElement& a = e.GetChild("animate", i);
    const int set = static_cast<int>(std::trunc(a.GetFloat("set")));
    const float freq = a.CountChildren("freq") != 0 ? a.GetFloat("freq") : 1.0f;
    const LayoutEnvelope env = a.EvaluateEnvelope(freq);
    if (env.active) mesh.Animate(env.local, set);
  }
}

}  // namespace

// The result may be null; Render then asks again on each call and draws nothing until it gets a
// pass.
void EffectMeshView::Load() { pass_ = GBufferPass::Instance(); }

std::vector<MeshReplacement> EffectMeshView::BuildReplacements(const LayoutElement& e) {
  // Rules keep document order. A nested `mesh` that has `replace` children of its own calls this
  // method again, so the depth of the result follows the nesting in the layout.
  std::vector<MeshReplacement> list;
  for (int j = 0, n = e.CountChildren("replace"); j < n; ++j) {
    const LayoutElement& r = e.GetChild("replace", j);
    const LayoutElement& mm = r.GetChild("mesh", 0);
    MeshReplacement rec;
    rec.needle = r.GetString("needle");
    rec.position = V3(mm.GetVector("position"));
    rec.rotate = V3(mm.GetVector("rotate"));
    rec.scale = V3(mm.GetVector("scale"));
    // Both numbers are cut toward zero rather than rounded: 2.9 becomes 2 and -0.5 becomes 0.
    rec.every_nth = static_cast<int32_t>(std::trunc(r.GetFloat("every_nth")));
    rec.offset_nth = static_cast<int32_t>(std::trunc(r.GetFloat("offset_nth")));
    rec.mesh = GetMesh(LoadMesh(mm.GetString("file")));
    // A mesh that did not load skips only the posing; its rule still goes into the list, with a
    // null mesh.
    if (rec.mesh) Animate(mm, *rec.mesh);
    if (mm.CountChildren("replace") != 0) rec.children = BuildReplacements(mm);
    list.push_back(std::move(rec));
  }
  return list;
}

void EffectMeshView::Render() {
  if (!renderer || !renderer->device) return;
  if (!pass_) pass_ = GBufferPass::Instance();
  if (!pass_) return;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kGBufferGeometry);
  // Leaving here is safe for the pass, which has not begun yet. From the next line on, there is no
  // early return, so the closing calls at the end are always reached.
  if (gfx::Failed(d.BeginScene())) return;
  pass_->Begin(clearFlags != 0);
  const math::Matrix projection = sceneCamera.ProjectionMatrix(renderer->projectionAspect);
  d.SetTransform(gfx::TransformType::Projection, projection);
  const int n = layout->CountChildren("mesh");
  pass_->SetTechnique("bump");
  fx::Effect* fx = pass_->shader ? pass_->shader->effect.get() : nullptr;
  for (int i = 0; i < n; ++i) {
    const LayoutElement& m = layout->GetChild("mesh", i);
    const std::string& file = m.GetString("file");
    std::string material, key;
    if (m.CountChildren("mat") != 0) {
      material = m.GetString("mat");
      // The material name is part of the key, so one file used with two materials asks for two
      // different entries.
      key = file + material;
    }
    MeshEntry* mesh = GetMesh(LoadMesh(file, key, material));
    std::vector<MeshReplacement> replacements;
    // Left empty for EffectRobo, which therefore neither loads nor poses replacement meshes.
    if (useReplacements_) replacements = BuildReplacements(m);
    const math::Matrix view = sceneCamera.ViewMatrix();
    d.SetTransform(gfx::TransformType::View, view);
    pass_->SetView(view);
    math::Vector3 offset(sceneOffset.x, sceneOffset.y, sceneOffset.z);
    if (m.GetInt("no_offset") == 1) offset = offset * 0.0f;
    const math::Vector3 scale = V3(m.GetVector("scale"));
    const math::Vector3 rotate = V3(m.GetVector("rotate"));
    // The scene offset moves the whole mesh after scaling and rotation; positions inside replace
    // rules are taken without it.
    const math::Vector3 position = V3(m.GetVector("position")) + offset;
    math::Matrix world;
    ComposeTransform(world, &position, &scale, &rotate);
    d.SetTransform(gfx::TransformType::World, world);
    pass_->SetWorld(world);
    // Vectors are rows, so the matrices apply from left to right: world, then view, then
    // projection.
    pass_->SetWorldViewProjection(world * view * projection);
    if (fx) {
      // Set for every mesh, defaults included, because a parameter left alone would keep the value
      // of the mesh drawn before.
      fx->SetVector("g_texCoordScale",
                    m.CountChildren("texcoord_scale") != 0 ? V4(m.GetValue("texcoord_scale")) : math::Vector4(1, 1, 0, 0));
      fx->SetVector("g_texCoordOfs",
                    m.CountChildren("texcoord_ofs") != 0 ? V4(m.GetValue("texcoord_ofs")) : math::Vector4(0, 0, 0, 0));
      fx->SetFloat("g_windowWidth", static_cast<float>(renderer->width));
      fx->SetFloat("g_windowHeight", static_cast<float>(renderer->height));
    }
    // Runs after BuildReplacements, so this element's own sets are the last ones applied before
    // its draw.
    if (mesh) Animate(m, *mesh);
    // The counter is shared state; restarting it per element keeps one mesh's count from running
    // on into the next.
    runningFrameCounter = 0;
    if (m.CountChildren("repeat") != 0)
      DrawMeshRepeated(mesh, world, view, projection, replacements, m, false);
    else
      DrawMeshHierarchy(mesh, world, view, projection, replacements, true);
  }
  pass_->EndTechnique();
  pass_->End();
  d.EndScene();
}
