// render/material: how one subset of a hierarchy mesh is drawn into the G-buffer.
//
// A subset names either an image (used plainly: technique "bump", the image on the
// diffuse, height and specular positions) or a material XML file with its technique,
// parameters and texture maps. Every mesh container owns its own Material objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Layout;
class LayoutElement;
struct TextureEntry;

// One texture map; its position in Material::maps decides its stage and parameters.
struct MaterialMap {
  TextureEntry* texture = nullptr;         // null when the image failed to load
  const LayoutElement* element = nullptr;  // null for image materials
  int32_t number = 0;                      // 0, 1, 2 for image materials, 0 otherwise
};

struct Material {
  Material();
  ~Material();
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  // (Re)reads the material from its name: a material XML when the name contains ".xml",
  // otherwise an image.
  void Load();

  std::string name;               // material XML path or image path
  std::vector<MaterialMap> maps;  // every diffuse, then every height, then every specular
  std::string technique;          // G-buffer technique ("bump" for an image)
  std::unique_ptr<Layout> layout;         // the material XML; null for an image
  const LayoutElement* techElement = nullptr;  // the `tech` child; null for an image
};

// A new material of that name, loaded (materials are never shared).
std::unique_ptr<Material> GetMaterial(const std::string& name);
