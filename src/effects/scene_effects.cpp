// effects/scene_effects: camera, offset and lights into the frame's scene state.
#include "effects/scene_effects.h"

#include "render/material.h"
#include "render/mesh.h"
#include "render/scene_state.h"
#include "render/transforms.h"

namespace {

math::Vector3 V3(const LayoutVector& v) { return {v[0], v[1], v[2]}; }
math::Vector4 V4(const LayoutValue& v) { return {v[0], v[1], v[2], v[3]}; }

// GetVector of `name` + earlier x the weight the layers report, per component.
math::Vector3 Fold(const LayoutElement& e, const char* name, const math::Vector3& earlier, float* weight) {
  // The layers' value is added as it comes, and only the earlier value is scaled here. With v.x =
  // 2, a weight of 0.25 and an earlier x of 4, the result is 2 + 4 * 0.25 = 3. The weight is also
  // left with the caller.
  const LayoutVector v = e.GetVector(name, weight);
  return V3(v) + earlier * *weight;
}

// Appends a copy of the template for every frame below `f` (depth first: a frame, then its
// children, then its next sibling) whose name contains the pattern.
void LightsFromFrames(const Frame* f, const math::Matrix& parent, const std::string& pattern, const SceneLight& light,
                      bool keepColour) {
  for (; f; f = f->frameSibling.get()) {
    // Each sibling starts from the same parent matrix, so siblings do not inherit from one
    // another; the frame's own transform applies first, then its parent's.
    const math::Matrix combined = f->transformationMatrix * parent;
    // A case-sensitive substring test: "lamp" finds "lamp01" but not "Lamp01".
    if (f->name.find(pattern) != std::string::npos) {
      math::Vector3 scale, translation;
      math::Quaternion rotation;
      math::MatrixDecompose(&scale, &rotation, &translation, combined);
      SceneLight copy = light;
      copy.position = math::Vector4(translation, 1.0f);
      const MeshContainer* k = f->meshContainer.get();
      // The colour comes from the frame's first material, with alpha forced to 1. A frame without
      // a mesh or materials keeps the template's colour.
      if (!keepColour && k && !k->d3dMaterials.empty()) {
        const math::Vector4& d = k->d3dMaterials[0].diffuse;
        copy.color = math::Vector4(d.x, d.y, d.z, 1.0f);
      }
      sceneLights.push_back(copy);
    }
    // Descends whether or not this frame matched, so matches nested below others add lights too.
    LightsFromFrames(f->frameFirstChild.get(), combined, pattern, light, keepColour);
  }
}

}  // namespace

void EffectCamera::Render() {
  const LayoutElement& e = layout->GetChild("camera", 0);
  float w = 1.0f;
  sceneCamera.eye = Fold(e, "position", sceneCamera.eye, &w);
  sceneCamera.lookAt = Fold(e, "lookAt", sceneCamera.lookAt, &w);
  // Must stay the last of the three folds, since each one overwrites w and the line below uses
  // what is left. With a weight of 0.5, an earlier fov of 60 and a layout value of 30, the new fov
  // is 60.
  sceneCamera.up = Fold(e, "up", sceneCamera.up, &w);
  // The field of view follows the weight of `up`.
  sceneCamera.fov = e.GetFloat("fov") + sceneCamera.fov * w;
}

void EffectOffset::Render() {
  const LayoutElement& o = layout->GetChild("offset", 0);
  float w = 1.0f;
  const math::Vector4 p = V4(o.GetValue("position", &w));
  // Folds onto the offset already there, so effects that ran earlier in the frame still count by
  // their weight.
  sceneOffset = p + sceneOffset * w;
}

void EffectLight::Render() {
  for (int i = 0, n = layout->CountChildren("light"); i < n; ++i) {
    const LayoutElement& l = layout->GetChild("light", i);
    if (l.hide == 1) continue;
    SceneLight light;
    const LayoutValue p = l.GetValue("position");
    // Uses the offset as it is at this moment; one set later does not move lights already
    // appended.
    light.position = math::Vector4(p[0] + sceneOffset.x, p[1] + sceneOffset.y, p[2] + sceneOffset.z, 1.0f);
    light.color = V4(l.GetValue("color"));
    light.intensity = l.GetFloat("intensity");
    light.distance = l.GetFloat("distance");
    light.ss_size = l.GetFloat("ss_size");
    light.lightball_size = l.GetFloat("lightball_size");
    light.lightball_sharpness = l.GetFloat("lightball_sharpness");
    // Without a `file` the element is a single light; with one, it becomes the template for the
    // lights found in the mesh.
    if (l.CountChildren("file") == 0) {
      sceneLights.push_back(light);
      continue;
    }
    const std::string& file = l.GetString("file");
    const std::string& pattern = l.GetString("lights");
    MeshEntry* mesh = GetMesh(LoadMesh(file));
    if (!mesh) continue;
    // Posing has to come before the walk, which reads the frames' matrices.
    mesh->Animate(localTime, 0);
    const math::Vector3 scale = V3(l.GetVector("scale"));
    const math::Vector3 rotate = V3(l.GetVector("rotate"));
    // Here `position` places the mesh. The template's own position is overwritten in every copy,
    // so the scene offset does not reach these lights.
    const math::Vector3 position = V3(l.GetVector("position"));
    math::Matrix m;
    ComposeTransform(m, &position, &scale, &rotate);
    // A `color` child in the layout wins over the materials' colours.
    LightsFromFrames(mesh->frameRoot.get(), m, pattern, light, l.CountChildren("color") != 0);
  }
}
