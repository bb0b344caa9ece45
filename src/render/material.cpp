// render/material: material XML files and image materials.
#include "render/material.h"

#include "layout/layout.h"
#include "render/renderer.h"

Material::Material() = default;
Material::~Material() = default;

namespace {

TextureEntry* Texture(const std::string& path) { return renderer ? renderer->LoadTexture(path) : nullptr; }

}  // namespace

void Material::Load() {
  layout.reset();
  techElement = nullptr;
  maps.clear();
  if (name.find(".xml") != std::string::npos) {
    layout = std::make_unique<Layout>();
    layout->ReadLayout("", name);
    const LayoutElement& tech = layout->GetChild("tech", 0);
    technique = tech.GetString("name");
    techElement = &tech;
    for (const char* kind : {"diffuse", "height", "specular"}) {
      const int n = layout->CountChildren(kind);
      for (int i = 0; i < n; ++i) {
        const LayoutElement& e = layout->GetChild(kind, i);
        maps.push_back({Texture(e.GetString("file")), &e, 0});
      }
    }
    return;
  }
  technique = "bump";
  TextureEntry* t = Texture(name);
  for (int32_t i = 0; i < 3; ++i) maps.push_back({t, nullptr, i});
}

std::unique_ptr<Material> GetMaterial(const std::string& name) {
  auto m = std::make_unique<Material>();
  m->name = name;
  m->Load();
  return m;
}
