// render/gbuffer: the G-buffer pass, hierarchy drawing with culling, and instanced grids.
#include "render/gbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "layout/layout.h"
#include "platform/gfx/device.h"
#include "platform/os/debug.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/shader.h"

// The instancing data of repeated drawing: one instance buffer per grid size, built the
// first time that grid is drawn, and one declaration per mesh layout (the mesh's own
// stream-0 elements plus the grid coordinate on stream 1). Kept as long as the pass.
struct InstancingCache {
  std::map<std::pair<int32_t, int32_t>, gfx::VertexBufferHandle> grids;
  std::map<uint32_t, gfx::VertexDeclHandle> declarations;  // by the mesh's declaration
  gfx::Device* device = nullptr;

  ~InstancingCache() { Release(); }
  void Release() {
    if (device) {
      for (auto& [k, vb] : grids) device->DestroyVertexBuffer(vb);
      for (auto& [k, d] : declarations) device->DestroyVertexDeclaration(d);
    }
    grids.clear();
    declarations.clear();
    device = nullptr;
  }
};

namespace {

constexpr const char* kShaderFile = "shaders/mrt_deferred.h";

// Clear colours of the four targets (ARGB): depth and coverage 1, the normal of a pixel that
// faces nowhere, no albedo, the ambient/specular defaults.
constexpr gfx::Color kDepthClear = 0xFFFFFFFFu;
constexpr gfx::Color kNormalClear = 0x007F7F7Fu;
constexpr gfx::Color kDiffuseClear = 0x00000000u;
constexpr gfx::Color kAmbSpecClear = 0x00004000u;

// A grid larger than this is refused: its instance buffer alone would be a quarter gigabyte.
constexpr int64_t kMaxInstances = int64_t{1} << 24;

constexpr const char* kInstanced = "_instanced";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

gfx::Device* Dev() { return renderer ? renderer->device : nullptr; }

fx::Effect* EffectOf(const GBufferPass& pass) { return pass.shader ? pass.shader->effect.get() : nullptr; }

math::Vector4 FirstDiffuse(const MeshContainer& k) {
  return k.d3dMaterials.empty() ? math::Vector4{1, 1, 1, 1} : k.d3dMaterials[0].diffuse;
}

// The colour of subset i: with a material, the container's first colour (the material's
// images and parameters make the look); without one, or with an image that did not load,
// the subset's own colour is all it has.
math::Vector4 SubsetDiffuse(const MeshContainer& k, uint32_t i) {
  const Material* m = k.materialObjects[i].get();
  if ((m && !m->ImageMissing()) || i >= k.d3dMaterials.size()) return FirstDiffuse(k);
  return k.d3dMaterials[i].diffuse;
}

gfx::VertexBufferHandle GridBuffer(InstancingCache& cache, gfx::Device& d, int32_t columns, int32_t rows) {
  if (cache.device != &d) cache.Release();
  cache.device = &d;
  auto key = std::make_pair(columns, rows);
  auto it = cache.grids.find(key);
  if (it != cache.grids.end()) return it->second;
  const uint32_t count = static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows);
  gfx::VertexBufferHandle vb;
  if (gfx::Failed(d.CreateVertexBuffer(count * 16u, 0, gfx::Pool::Managed, &vb))) return {};
  void* p = nullptr;
  if (gfx::Failed(d.LockVertexBuffer(vb, 0, 0, &p, 0)) || !p) {
    d.DestroyVertexBuffer(vb);
    return {};
  }
  auto* out = static_cast<float*>(p);
  // Row by row, then column by column: instance k sits at (k % columns, k / columns).
  for (int32_t row = 0; row < rows; ++row)
    for (int32_t col = 0; col < columns; ++col) {
      out[0] = static_cast<float>(col) / static_cast<float>(columns);
      out[1] = static_cast<float>(row) / static_cast<float>(rows);
      out[2] = 0.0f;
      out[3] = 0.0f;
      out += 4;
    }
  d.UnlockVertexBuffer(vb);
  cache.grids.emplace(key, vb);
  return vb;
}

gfx::VertexDeclHandle InstancedDeclaration(InstancingCache& cache, gfx::Device& d, const MeshBuffer& mesh) {
  auto it = cache.declarations.find(mesh.declaration.id);
  if (it != cache.declarations.end()) return it->second;
  std::vector<gfx::VertexElement> elements;
  for (const gfx::VertexElement& e : ToDeviceDeclaration(mesh.data.declaration)) {
    if (e.stream != 0) continue;
    // The grid coordinate owns TEXCOORD1.
    if (e.usage == gfx::DeclUsage::TexCoord && e.usageIndex == 1) continue;
    elements.push_back(e);
  }
  gfx::VertexElement grid;
  grid.stream = 1;
  grid.offset = 0;
  grid.type = gfx::DeclType::Float4;
  grid.usage = gfx::DeclUsage::TexCoord;
  grid.usageIndex = 1;
  elements.push_back(grid);
  gfx::VertexDeclHandle decl;
  if (gfx::Failed(d.CreateVertexDeclaration(elements, &decl))) return {};
  cache.declarations.emplace(mesh.declaration.id, decl);
  return decl;
}

// The replacement records that match frame `f` at the current running frame counter.
bool Matches(const MeshReplacement& r, const Frame& f) {
  if (f.name.find(r.needle) == std::string::npos) return false;
  if (r.every_nth == 0) return true;
  // -1 divides everything (and INT_MIN % -1 would trap).
  const int32_t rem = r.every_nth == -1 ? 0 : runningFrameCounter % r.every_nth;
  return rem == r.offset_nth;
}

math::Matrix ReplacementWorld(const MeshReplacement& r, const math::Matrix& m) {
  return math::MatrixScaling(r.scale.x, r.scale.y, -r.scale.z) * math::MatrixRotationX(r.rotate.x) *
         math::MatrixRotationY(r.rotate.y) * math::MatrixRotationZ(r.rotate.z) *
         math::MatrixTranslation(r.position) * m;
}

// The visibility test of a container's bound sphere, in clip space: the container's origin
// is row 3 of its world matrix, so its clip position is that row times view x projection.
bool Visible(const math::Matrix& w, const math::Matrix& viewProjection, float boundRadius) {
  float s2 = 0.0f;
  for (int row = 0; row < 3; ++row)
    s2 = std::max(s2, w.m[row][0] * w.m[row][0] + w.m[row][1] * w.m[row][1] + w.m[row][2] * w.m[row][2]);
  const float r = boundRadius * std::sqrt(s2);
  const math::Vector4 clip = math::Vec4Transform(math::Vector4(w.m[3][0], w.m[3][1], w.m[3][2], w.m[3][3]), viewProjection);
  float x = clip.x, y = clip.y, cw = clip.w;
  if (cw < 0.0f) {
    x = -x;
    y = -y;
    cw = -cw;
  }
  const float aspect = renderer && renderer->height != 0
                           ? static_cast<float>(renderer->width) / static_cast<float>(renderer->height)
                           : 1.0f;
  const float limitX = cw + 1.0f + r * aspect;
  const float limitY = cw + 1.0f + 1.5f * r;
  return -limitX < x && x < limitX && -limitY < y && y < limitY && cw > -r;
}

struct Walk {
  GBufferPass& pass;
  math::Matrix viewProjection;
  bool cull;
  const LayoutElement* element;  // repeated drawing when not null
  // True while the stages and parameters are still those the plain colour set for an
  // earlier subset of this walk: the next plain subset then only needs its colour.
  bool plainApplied = false;

  // Applies subset i of k: its material, or its plain colour when it names none.
  void Subset(MeshContainer& k, uint32_t i, bool instanced) {
    pass.SetMaterialDiffuse(SubsetDiffuse(k, i));
    if (Material* m = k.materialObjects[i].get()) {
      ApplyMaterial(*m, pass, instanced);
      plainApplied = false;
      return;
    }
    if (plainApplied && !instanced && pass.technique == "bump") return;
    ApplyPlainColour(pass, instanced);
    plainApplied = !instanced;
  }

  void Mesh(MeshEntry* mesh, const math::Matrix& world, const std::vector<MeshReplacement>& replacements) {
    if (!mesh || !mesh->frameRoot) return;
    Frames(mesh->frameRoot.get(), world, replacements);
  }

  // F and its siblings with parent matrix `parent`.
  void Frames(Frame* f, const math::Matrix& parent, const std::vector<MeshReplacement>& replacements) {
    for (; f; f = f->frameSibling.get()) {
      const math::Matrix w = f->transformationMatrix * parent;
      bool replaced = false;
      for (const MeshReplacement& r : replacements) {
        if (!Matches(r, *f)) continue;
        replaced = true;
        Mesh(r.mesh, ReplacementWorld(r, w), r.children);
      }
      if (!replaced)
        for (MeshContainer* k = f->meshContainer.get(); k; k = k->nextMeshContainer.get()) Container(*k, w);
      if (f->frameFirstChild) Frames(f->frameFirstChild.get(), w, replacements);
      if (f->frameSibling) ++runningFrameCounter;
    }
  }

  void Container(MeshContainer& k, const math::Matrix& w) {
    MeshBuffer* mesh = k.skinInfo && k.skinnedMesh ? k.skinnedMesh.get() : k.mesh.get();
    if (!mesh) return;
    const bool visible = !cull || Visible(w, viewProjection, k.boundRadius);
    // A culled container costs only its statistics: the matrices are made and go to the
    // effect and the device only for what is drawn.
    if (visible) {
      const math::Matrix wvp = w * viewProjection;
      pass.SetWorld(w);
      pass.SetWorldViewProjection(wvp);
      if (gfx::Device* d = Dev()) d->SetTransform(gfx::TransformType::World, w);
    }
    const int32_t faces = static_cast<int32_t>(mesh->data.FaceCount());
    const int32_t vertices = static_cast<int32_t>(mesh->data.vertexCount);
    meshStats.meshesTotal += 1;
    meshStats.facesTotal += faces;
    meshStats.verticesTotal += vertices;
    if (k.reloadMaterials && !k.materialObjects.empty()) {
      k.reloadMaterials = false;
      for (auto& m : k.materialObjects)
        if (m) m->Load();
    }
    if (!visible) return;
    if (element) {
      Repeated(k, *mesh, faces, vertices);
      return;
    }
    meshStats.meshesDrawn += 1;
    meshStats.facesDrawn += faces;
    meshStats.verticesDrawn += vertices;
    if (k.materialObjects.empty()) {
      pass.CommitChanges();
      mesh->DrawSubset(0);
      return;
    }
    for (uint32_t i = 0; i < k.materialObjects.size(); ++i) {
      Subset(k, i, false);
      pass.CommitChanges();
      mesh->DrawSubset(i);
    }
  }

  void Repeated(MeshContainer& k, MeshBuffer& mesh, int32_t faces, int32_t vertices) {
    fx::Effect* fx = EffectOf(pass);
    const int n = element->CountChildren("repeat");
    for (int g = 0; g < n; ++g) {
      const LayoutElement& r = element->GetChild("repeat", g);
      const int32_t columns = r.GetInt("width");
      const int32_t rows = r.GetInt("height");
      const std::string gridParameter = r.GetString("shader_name") + "_whi";
      const int textures = r.CountChildren("param_texture");
      for (int t = 0; t < textures; ++t) {
        const LayoutElement& pt = r.GetChild("param_texture", t);
        pt.GetString("name");  // required, though the stage is fixed
        TextureEntry* tex = renderer ? renderer->LoadTexture(pt.GetString("value")) : nullptr;
        if (tex && tex->texture && fx) fx->SetTexture("g_DispTexture", tex->texture);
      }
      const int64_t count = int64_t{columns} * int64_t{rows};
      // A grid animated down to no columns or no rows (as at the end of its
      // growth) is meant to show nothing; only a size that cannot be drawn is said.
      if (columns == 0 || rows == 0) continue;
      if (columns < 0 || rows < 0 || count > kMaxInstances) {
        os::Warningf("repeat grid %d x %d of \"%s\" is not drawn (each side must be at least 1, at most %lld "
                     "instances)",
                     columns, rows, r.root ? r.root->path.c_str() : "", static_cast<long long>(kMaxInstances));
        continue;
      }
      meshStats.meshesDrawn += static_cast<int32_t>(count);
      meshStats.facesDrawn += static_cast<int32_t>(count * faces);
      meshStats.verticesDrawn += static_cast<int32_t>(count * vertices);
      const std::string before = pass.technique;
      plainApplied = false;
      for (uint32_t i = 0; i < k.materialObjects.size(); ++i) Subset(k, i, true);
      // A container without subsets leaves the technique as it was; the grid still needs
      // the instanced variant, or every instance would be drawn on the same spot.
      if (!EndsWith(pass.technique, kInstanced)) {
        const std::string instanced = pass.technique + kInstanced;
        pass.EndTechnique();
        pass.SetTechnique(instanced);
      }
      DrawGrid(mesh, columns, rows, gridParameter);
      // The technique goes back afterwards, so what is drawn next is not drawn as a grid.
      if (pass.technique != before) {
        pass.EndTechnique();
        pass.SetTechnique(before);
      }
    }
  }

  void DrawGrid(const MeshBuffer& mesh, int32_t columns, int32_t rows, const std::string& gridParameter) {
    gfx::Device* d = Dev();
    fx::Effect* fx = EffectOf(pass);
    if (!d || !mesh.vertexBuffer || !mesh.indexBuffer) return;
    const gfx::VertexBufferHandle grid = GridBuffer(*pass.instancing, *d, columns, rows);
    const gfx::VertexDeclHandle decl = InstancedDeclaration(*pass.instancing, *d, mesh);
    if (!grid || !decl) return;
    const uint32_t instances = static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows);
    d->SetVertexDeclaration(decl);
    d->SetStreamSource(0, mesh.vertexBuffer, 0, mesh.data.vertexStride);
    d->SetStreamSourceFreq(0, gfx::kStreamIndexedData | instances);
    d->SetStreamSource(1, grid, 0, 16);
    d->SetStreamSourceFreq(1, gfx::kStreamInstanceData | 1u);
    d->SetIndices(mesh.indexBuffer);
    if (fx) fx->SetVector(gridParameter, math::Vector4(static_cast<float>(columns), static_cast<float>(rows), 0, 0));
    // The parameters set since the last draw reach the program with the draw itself.
    pass.CommitChanges();
    d->DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, mesh.data.vertexCount, 0, mesh.data.FaceCount());
    d->SetStreamSourceFreq(0, 1);
    d->SetStreamSourceFreq(1, 1);
  }
};

}  // namespace

// ---- the pass --------------------------------------------------------------------------------

GBufferPass::GBufferPass() : instancing(std::make_unique<InstancingCache>()) {}

GBufferPass::~GBufferPass() {
  gfx::Device* d = owner_ ? owner_->device : nullptr;
  for (auto* standIn : {&whiteImage, &flatHeight})
    if (*standIn && (*standIn)->texture && d) d->DestroyTexture((*standIn)->texture);
}

void GBufferPass::CreateStandIns() {
  gfx::Device* d = Dev();
  if (!d) return;
  // B, G, R, A: white; a mid grey height, whose slope is zero everywhere.
  const uint8_t white[4] = {255, 255, 255, 255}, flat[4] = {128, 128, 128, 255};
  const std::pair<std::unique_ptr<TextureEntry>*, const uint8_t*> standIns[] = {{&whiteImage, white},
                                                                               {&flatHeight, flat}};
  for (const auto& [slot, texel] : standIns) {
    gfx::ImageTextureDesc desc;
    desc.width = desc.height = 1;
    const gfx::ImageLevel level{texel, 4};
    auto entry = std::make_unique<TextureEntry>();
    if (gfx::Failed(d->CreateImageTexture(desc, &level, &entry->texture))) {
      os::Warningf("the G-buffer's 1 x 1 stand-in image could not be made");
      continue;
    }
    entry->width = entry->height = 1;
    *slot = std::move(entry);
  }
  plainColour = std::make_unique<Material>();
  plainColour->technique = "bump";
  plainColour->maps = {{whiteImage.get(), nullptr, 0}, {flatHeight.get(), nullptr, 1}, {nullptr, nullptr, 2}};
}

GBufferPass* GBufferPass::Instance() {
  if (renderer && renderer->gbufferPass) return renderer->gbufferPass.get();
  // Without a graphics device (the player runs on without one) there is nothing to draw into.
  if (!renderer || !renderer->device) return nullptr;
  // The renderer keeps it until it goes itself, after every effect that holds it.
  renderer->gbufferPass.reset(new GBufferPass());
  GBufferPass& pass = *renderer->gbufferPass;
  pass.owner_ = renderer;
  pass.RequestTargets();
  pass.shader = std::make_unique<Shader>();
  pass.shader->Load(kShaderFile);
  pass.CreateStandIns();
  return &pass;
}

GBufferPass* GBufferPass::Existing() { return renderer ? renderer->gbufferPass.get() : nullptr; }

void GBufferPass::DestroyInstance() {
  if (renderer) renderer->gbufferPass.reset();
}

void GBufferPass::RequestTargets() {
  if (!renderer) return;
  const int w = renderer->width, h = renderer->height;
  depthTarget = renderer->CreateRenderTarget(w, h, "rt16b_depth", false, gfx::Format::G32R32F);
  normalTarget = renderer->CreateRenderTarget(w, h, "rt16b_normal", false, gfx::Format::A16B16G16R16F);
  diffuseTarget = renderer->CreateRenderTarget(w, h, "rt16b_diffuse", false, gfx::Format::A16B16G16R16F);
  ambSpecTarget = renderer->CreateRenderTarget(w, h, "rt16b_ambspec", false, gfx::Format::A16B16G16R16F);
}

bool GBufferPass::Begin(bool clear) {
  if (!renderer || !renderer->device) return true;
  // A device loss releases the targets' textures; they are asked for again here, so the
  // first frame after the reset draws into real targets.
  auto lost = [](const TextureEntry* e) { return !e || !e->texture; };
  if (lost(depthTarget) || lost(normalTarget) || lost(diffuseTarget) || lost(ambSpecTarget)) RequestTargets();
  Renderer& r = *renderer;
  gfx::Device& d = *r.device;
  if (clear) {
    // A clear reaches every bound target, so each target is cleared alone at index 0
    // (with whatever the timeline bound at 1..3 unbound first) before the four are bound.
    r.RestoreBackBuffer();
    const std::pair<TextureEntry*, gfx::Color> clears[] = {
        {depthTarget, kDepthClear}, {normalTarget, kNormalClear}, {diffuseTarget, kDiffuseClear}, {ambSpecTarget, kAmbSpecClear}};
    for (const auto& [target, colour] : clears) {
      if (!target || !target->texture) continue;
      r.SetRenderTarget(target, 0);
      d.Clear(0, nullptr, gfx::kClearTarget, colour, 1.0f, 0);
    }
  }
  r.SetRenderTarget(depthTarget, 0);
  r.SetRenderTarget(normalTarget, 1);
  r.SetRenderTarget(diffuseTarget, 2);
  r.SetRenderTarget(ambSpecTarget, 3);
  return true;
}

bool GBufferPass::End() {
  if (!renderer || !renderer->device) return true;
  gfx::Device& d = *renderer->device;
  d.SetRenderTarget(1, {});
  d.SetRenderTarget(2, {});
  d.SetRenderTarget(3, {});
  renderer->RestoreBackBuffer();
  return true;
}

void GBufferPass::SetView(const math::Matrix& m) {
  view = m;
  if (fx::Effect* e = EffectOf(*this)) e->SetMatrix("g_mView", m);
}

void GBufferPass::SetWorld(const math::Matrix& m) {
  world = m;
  if (fx::Effect* e = EffectOf(*this)) e->SetMatrix("g_mWorld", m);
}

void GBufferPass::SetWorldViewProjection(const math::Matrix& m) {
  worldViewProjection = m;
  if (fx::Effect* e = EffectOf(*this)) e->SetMatrix("g_mWorldViewProjection", m);
}

void GBufferPass::SetMaterialDiffuse(const math::Vector4& colour) {
  materialDiffuse = colour;
  if (fx::Effect* e = EffectOf(*this)) e->SetVector("g_materialDiffuse", colour);
}

void GBufferPass::SetTechnique(const char* name) {
  technique = name ? name : "bump";
  if (shader) shader->Begin(technique);
}

void GBufferPass::EndTechnique() {
  if (shader) shader->End();
}

bool GBufferPass::CommitChanges() { return shader && shader->CommitChanges(); }

void GBufferPass::ReloadShader() {
  shader = std::make_unique<Shader>();
  shader->Load(kShaderFile);
}

// ---- hierarchy drawing -----------------------------------------------------------------------

int DrawMeshHierarchy(MeshEntry* mesh, const math::Matrix& world, const math::Matrix& view,
                      const math::Matrix& projection, const std::vector<MeshReplacement>& replacements, bool cull) {
  GBufferPass* pass = GBufferPass::Instance();
  if (!pass) return 0;
  Walk walk{*pass, view * projection, cull, nullptr};
  walk.Mesh(mesh, world, replacements);
  return 0;
}

int DrawMeshRepeated(MeshEntry* mesh, const math::Matrix& world, const math::Matrix& view,
                     const math::Matrix& projection, const std::vector<MeshReplacement>& replacements,
                     const LayoutElement& element, bool cull) {
  GBufferPass* pass = GBufferPass::Instance();
  if (!pass) return 0;
  Walk walk{*pass, view * projection, cull, &element};
  walk.Mesh(mesh, world, replacements);
  return 0;
}
