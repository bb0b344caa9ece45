// render/material: material XML files and image materials, and their application per subset.
#include "render/material.h"

#include <fstream>

#include "layout/layout.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/shader.h"

Material::Material() = default;
Material::~Material() = default;

namespace {

TextureEntry* Texture(const std::string& path) { return renderer ? renderer->LoadTexture(path) : nullptr; }

// A map image that does not load leaves its stage as it was; the author hears of it once.
TextureEntry* MapTexture(const std::string& material, const std::string& path) {
  TextureEntry* t = Texture(path);
  if (!t) os::DebugPrintf("material %s: image \"%s\" could not be loaded\n", material.c_str(), path.c_str());
  return t;
}

math::Vector4 ToVector(const LayoutValue& v) { return {v[0], v[1], v[2], v[3]}; }

// Why a material file gave no layout: the file itself, or its XML.
std::string UnreadableReason(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return f ? "it is not well-formed XML" : "the file does not exist or cannot be read";
}

void FlagFrames(Frame* f) {
  for (; f; f = f->frameSibling.get()) {
    // Every container of the frame is drawn, so every one reads its materials again.
    for (MeshContainer* c = f->meshContainer.get(); c; c = c->nextMeshContainer.get()) c->reloadMaterials = true;
    FlagFrames(f->frameFirstChild.get());
  }
}

}  // namespace

void Material::Load() {
  layout.reset();
  techElement = nullptr;
  maps.clear();
  if (name.find(".xml") != std::string::npos) {
    layout = std::make_unique<Layout>();
    if (!layout->ReadLayout("", name)) {
      // The box the layout access would show names the missing element; the layout
      // reader has already warned with the file's line or reason, and the box says why
      // the whole file is missing too.
      const std::string why = UnreadableReason(name);
      os::Fatal("Error in effect xml",
                os::Format("Error:\nMissing \"tech\" from effect xml \"%s\"\n(%s)", name.c_str(), why.c_str()), -1);
    }
    const LayoutElement& tech = layout->GetChild("tech", 0);
    technique = tech.GetString("name");
    techElement = &tech;
    for (const char* kind : {"diffuse", "height", "specular"}) {
      const int n = layout->CountChildren(kind);
      for (int i = 0; i < n; ++i) {
        const LayoutElement& e = layout->GetChild(kind, i);
        maps.push_back({MapTexture(name, e.GetString("file")), &e, 0});
      }
    }
    return;
  }
  technique = "bump";
  TextureEntry* t = MapTexture(name, name);
  for (int32_t i = 0; i < 3; ++i) maps.push_back({t, nullptr, i});
}

std::unique_ptr<Material> GetMaterial(const std::string& name) {
  auto m = std::make_unique<Material>();
  m->name = name;
  m->Load();
  return m;
}

void ApplyMaterial(Material& m, GBufferPass& pass, bool instanced) {
  const std::string technique = instanced ? m.technique + "_instanced" : m.technique;
  if (technique != pass.technique) {
    pass.EndTechnique();
    pass.SetTechnique(technique);
  }
  fx::Effect* fx = pass.shader ? pass.shader->effect.get() : nullptr;
  gfx::Device* device = renderer ? renderer->device : nullptr;
  for (size_t j = 0; j < m.maps.size(); ++j) {
    const MaterialMap& map = m.maps[j];
    const int stage = static_cast<int>(j);
    if (map.texture) {
      if (device && stage < gfx::kMaxSamplers) device->SetTexture(stage, map.texture->texture);
    } else if (j < 2 && m.ImageMissing() && device) {
      // An image material whose image did not load draws like a subset without one: its
      // colour on white, a flat height, rather than whatever the stage held last.
      if (TextureEntry* standIn = j == 0 ? pass.whiteImage.get() : pass.flatHeight.get())
        device->SetTexture(stage, standIn->texture);
    } else if (j == 2) {
      if (TextureEntry* valko = Texture(kDefaultSpecularImage); valko && device)
        device->SetTexture(2, valko->texture);
    }
    float intensity = 1.0f, exponent = 512.0f;
    math::Vector4 scale{1, 1, 1, 1}, offset{0, 0, 0, 0};
    if (j == 0 && fx) {
      if (m.layout) {
        fx->SetFloat("g_materialAmbient", m.layout->GetFloat("ambience_intensity"));
        fx->SetFloat("g_specular", m.layout->GetFloat("specular_intensity"));
      } else {
        fx->SetFloat("g_materialAmbient", 0.0f);
        fx->SetFloat("g_specular", 0.25f);
      }
      if (const LayoutElement* tech = m.techElement) {
        for (int i = 0, n = tech->CountChildren("param_float"); i < n; ++i) {
          const LayoutElement& p = tech->GetChild("param_float", i);
          fx->SetFloat(p.GetString("name"), p.GetFloat("value"));
        }
        for (int i = 0, n = tech->CountChildren("param_float4"); i < n; ++i) {
          const LayoutElement& p = tech->GetChild("param_float4", i);
          fx->SetVector(p.GetString("name"), ToVector(p.GetValue("value")));
        }
        for (int i = 0, n = tech->CountChildren("texture"); i < n; ++i) {
          const LayoutElement& p = tech->GetChild("texture", i);
          const std::string& parameter = p.GetString("shader_name");
          if (TextureEntry* t = Texture(p.GetString("file")); t && t->texture) fx->SetTexture(parameter, t->texture);
        }
      }
    }
    if (const LayoutElement* e = map.element) {
      scale = ToVector(e->GetValue("texcoord_scale"));
      offset = ToVector(e->GetValue("texcoord_ofs"));
      intensity = e->GetFloat("intensity");
      exponent = e->CountChildren("exponent") != 0 ? e->GetFloat("exponent") : 512.0f;
    } else if (j == 1) {
      intensity = 0.25f;
    } else if (j == 2) {
      intensity = 1.25f;
      exponent = 512.0f;
    }
    if (!fx) continue;
    if (j == 0) {
      fx->SetFloat("g_diffuseIntensity", intensity);
      fx->SetVector("g_diffuseTexCoordScale", scale);
      fx->SetVector("g_diffuseTexCoordOfs", offset);
    } else if (j == 1) {
      fx->SetFloat("g_heightIntensity", intensity);
      fx->SetVector("g_heightTexCoordScale", scale);
      fx->SetVector("g_heightTexCoordOfs", offset);
    } else if (j == 2) {
      fx->SetFloat("g_specularIntensity", intensity);
      fx->SetFloat("g_specularExponent", exponent);
      fx->SetVector("g_specularTexCoordScale", scale);
      fx->SetVector("g_specularTexCoordOfs", offset);
    }
  }
  if (!m.maps.empty() && fx) fx->SetFloat("g_time", currentEffect ? currentEffect->LayoutLocalTime() : 0.0f);
}

void ApplyPlainColour(GBufferPass& pass, bool instanced) {
  if (pass.plainColour) ApplyMaterial(*pass.plainColour, pass, instanced);
}

void RequestMaterialReload() {
  for (int i = 0, n = MeshCount(); i < n; ++i)
    if (MeshEntry* mesh = GetMesh(i)) FlagFrames(mesh->frameRoot.get());
}
