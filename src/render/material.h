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

class GBufferPass;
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
  // An image material whose image did not load: it draws like a subset that names none.
  bool ImageMissing() const { return !layout && !maps.empty() && !maps[0].texture; }

  std::string name;               // material XML path or image path
  std::vector<MaterialMap> maps;  // every diffuse, then every height, then every specular
  std::string technique;          // G-buffer technique ("bump" for an image)
  std::unique_ptr<Layout> layout;         // the material XML; null for an image
  const LayoutElement* techElement = nullptr;  // the `tech` child; null for an image
};

// A new material of that name, loaded (materials are never shared).
std::unique_ptr<Material> GetMaterial(const std::string& name);

// Applies subset `m` to the G-buffer pass that has begun: switches the technique when it
// differs (m.technique, with "_instanced" appended for repeated grids), binds each map to
// its stage and sets the diffuse / height / specular parameters of the first three
// positions, the material's own tech parameters and g_time.
void ApplyMaterial(Material& m, GBufferPass& pass, bool instanced = false);

// Applies a subset that names neither an image nor a material file: technique "bump" with
// the pass's white image on stage 0 (the subset's material colour shows as it is), its flat
// height on stage 1 and the default specular image on stage 2, with an image material's
// parameters.
void ApplyPlainColour(GBufferPass& pass, bool instanced = false);

// Asks every loaded hierarchy mesh to read its materials again when next drawn (F5): every
// mesh container of every frame gets its reloadMaterials flag.
void RequestMaterialReload();

// The default specular image, bound to stage 2 when the third map has no image.
constexpr const char* kDefaultSpecularImage = "images/valko.png";
