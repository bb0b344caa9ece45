// render/mesh: mesh list, loaders, drawing, animation and skinning of loaded meshes.
#include "render/mesh.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "layout/curve_layer.h"
#include "data/loaded_files.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/path_resolver.h"
#include "render/renderer.h"

namespace {

// Keys are kept to 255 characters, the size loaders have always stored them in.
constexpr size_t kMaxKeyLength = 255;
// Ticks added behind the last key so a looping animation has room to close the curve.
constexpr float kClosingTicks = 15.0f;

using MeshList = std::vector<std::unique_ptr<MeshEntry>>;

// The loaded meshes are the current renderer's (Renderer::meshes): they go with it, while its
// device still exists. Without a renderer the list is empty and nothing can be added to it.
const MeshList& Entries() {
  static const MeshList kNone;
  return renderer ? renderer->meshes : kNone;
}

gfx::Device* CurrentDevice() { return renderer ? renderer->device : nullptr; }

// Callers have checked that there is a renderer.
int Append(std::unique_ptr<MeshEntry> entry) {
  renderer->meshes.push_back(std::move(entry));
  return static_cast<int>(renderer->meshes.size()) - 1;
}

gfx::Material ToDeviceMaterial(const xfile::Material& m) {
  gfx::Material d;
  const math::Vector4* src[4] = {&m.diffuse, &m.ambient, &m.specular, &m.emissive};
  float* dst[4] = {d.diffuse, d.ambient, d.specular, d.emissive};
  for (int i = 0; i < 4; ++i) {
    dst[i][0] = src[i]->x;
    dst[i][1] = src[i]->y;
    dst[i][2] = src[i]->z;
    dst[i][3] = src[i]->w;
  }
  d.power = m.power;
  return d;
}

// Depth-first: a frame, then its siblings, then its children; every container chained in
// a frame, in order.
void PrepareSkinning(MeshEntry& entry, Frame* f) {
  for (MeshContainer* c = f->meshContainer.get(); c; c = c->nextMeshContainer.get()) {
    if (!entry.skinnedContainer) entry.skinnedContainer = c;
    if (!c->skinInfo) continue;
    // The working copy has the prepared mesh's layout: skinning rewrites it in place.
    c->skinnedMesh = std::make_unique<MeshBuffer>();
    c->skinnedMesh->data = c->mesh->data;
    c->skinnedMesh->dynamic = true;
    c->skinnedMesh->Upload(c->mesh->device);
    entry.maxBones = std::max(entry.maxBones, c->skinInfo->GetNumBones());
    entry.skinnedContainers.push_back(c);
    for (uint32_t i = 0; i < c->skinInfo->GetNumBones(); ++i) {
      Frame* bone = FrameFind(entry.frameRoot.get(), c->skinInfo->bones[i].frameName);
      c->bonePointers[i] = bone ? &bone->combinedMatrix : nullptr;
    }
  }
  if (f->frameSibling) PrepareSkinning(entry, f->frameSibling.get());
  if (f->frameFirstChild) PrepareSkinning(entry, f->frameFirstChild.get());
}

std::unique_ptr<Spline> VectorSpline(const std::vector<xfile::VectorKey>& keys) {
  if (keys.empty()) return nullptr;  // nothing to evaluate: the frame's own pose stands in
  auto s = std::make_unique<Spline>();
  for (const xfile::VectorKey& k : keys) s->AddKey(static_cast<float>(k.time), k.value.x, k.value.y, k.value.z);
  s->loop = -1;
  s->period = static_cast<float>(keys.back().time) + kClosingTicks;
  return s;
}

std::unique_ptr<Spline> RotationSpline(const std::vector<xfile::QuaternionKey>& keys) {
  if (keys.empty()) return nullptr;
  auto s = std::make_unique<Spline>();
  for (const xfile::QuaternionKey& k : keys)
    s->AddKey(static_cast<float>(k.time), k.value.x, k.value.y, k.value.z, k.value.w);
  s->loop = -1;
  s->period = static_cast<float>(keys.back().time) + kClosingTicks;
  return s;
}

void BuildSplines(Frame& f, const xfile::Animation& a) {
  f.translationKeys = a.translationKeys;
  f.rotationKeys = a.rotationKeys;
  f.scaleKeys = a.scaleKeys;
  f.translationSpline = VectorSpline(f.translationKeys);
  f.rotationSpline = RotationSpline(f.rotationKeys);
  f.scaleSpline = VectorSpline(f.scaleKeys);
  math::Vector3 sc{1, 1, 1}, tr;
  math::Quaternion q;
  if (math::MatrixDecompose(&sc, &q, &tr, f.transformationMatrix)) {
    f.restScale = sc;
    f.restRotation = q;
    f.restTranslation = tr;
  } else {
    f.restTranslation = {f.transformationMatrix.m[3][0], f.transformationMatrix.m[3][1], f.transformationMatrix.m[3][2]};
  }
  f.splinesBuilt = true;
}

void PoseFrame(Frame& f, float ticks) {
  math::Vector3 t = f.restTranslation, s = f.restScale;
  math::Quaternion q = f.restRotation;
  if (f.translationSpline) {
    auto v = f.translationSpline->Evaluate3(ticks);
    t = {v[0], v[1], v[2]};
  }
  if (f.scaleSpline) {
    auto v = f.scaleSpline->Evaluate3(ticks);
    s = {v[0], v[1], v[2]};
  }
  if (f.rotationSpline) {
    auto v = f.rotationSpline->Evaluate(ticks);
    const math::Quaternion n = math::QuaternionNormalize({-v[0], -v[1], -v[2], v[3]});
    q = math::QuaternionLength(n) > 0.0f ? n : math::QuaternionIdentity();
  }
  f.transformationMatrix =
      math::MatrixScaling(s.x, s.y, s.z) * math::MatrixRotationQuaternion(q) * math::MatrixTranslation(t);
}

void AnimateFrames(MeshEntry& e, Frame* f, const math::Matrix* parent, float time, int set) {
  for (; f; f = f->frameSibling.get()) {
    if (e.animController && e.animationSet != -1) {
      const xfile::AnimationSet* as = e.animController->GetAnimationSet(set);
      if (as && !as->animations.empty()) {
        const float ticks = static_cast<float>(time * e.animController->GetSourceTicksPerSecond());
        for (const xfile::Animation& a : as->animations) {
          if (a.frameName != f->name) continue;
          if (!f->splinesBuilt) BuildSplines(*f, a);
          PoseFrame(*f, ticks);
        }
      }
    }
    f->combinedMatrix = parent ? f->transformationMatrix * *parent : f->transformationMatrix;
    AnimateFrames(e, f->frameFirstChild.get(), &f->combinedMatrix, time, set);
  }
}

bool FindFrame(const Frame* f, const std::string& name, const math::Matrix& parent, math::Matrix& out) {
  for (; f; f = f->frameSibling.get()) {
    const math::Matrix world = f->transformationMatrix * parent;
    if (strcasecmp(f->name.c_str(), name.c_str()) == 0) {
      out = world;
      return true;
    }
    if (FindFrame(f->frameFirstChild.get(), name, world, out)) return true;
  }
  return false;
}

}  // namespace

// ---- MeshEntry -----------------------------------------------------------------------------

void MeshEntry::Animate(float time, int set) {
  if (animController && animationSet != -1) {
    animController->SetTrackPosition(0, 0.0);
    animController->AdvanceTime(0.0);
  }
  AnimateFrames(*this, frameRoot.get(), nullptr, time, set);
  UpdateSkinning(true);
}

void MeshEntry::UpdateSkinning(bool recompute) {
  for (MeshContainer* c : skinnedContainers) {
    if (!c->skinInfo || !c->skinnedMesh) continue;
    // boneMatrices is the working array of one container at a time (maxBones fit any).
    if (recompute) {
      for (size_t i = 0; i < c->boneOffsets.size() && i < boneMatrices.size(); ++i)
        boneMatrices[i] = c->bonePointers[i] ? c->boneOffsets[i] * *c->bonePointers[i] : c->boneOffsets[i];
    }
    c->skinInfo->UpdateSkinnedMesh(boneMatrices, c->mesh->data, c->skinnedMesh->data);
    c->skinnedMesh->UploadVertices();
  }
}

// ---- the list --------------------------------------------------------------------------------

namespace {

// Reads the frame hierarchy of `path` into `entry` and prepares its skinning and bounds.
// False (entry unchanged) when the file does not load as a hierarchy.
bool LoadHierarchyInto(MeshEntry& entry, const std::string& path, const std::string& material, std::string* why,
                       bool* unreadable) {
  entry.hierarchyTried = true;
  CAllocateHierarchy allocator(material, CurrentDevice());
  std::unique_ptr<Frame> root;
  std::unique_ptr<AnimationController> controller;
  if (!LoadMeshHierarchyFromX(path, allocator, &root, &controller, why, unreadable)) return false;
  entry.frameRoot = std::move(root);
  entry.animController = std::move(controller);
  entry.maxBones = 0;
  entry.animationSet = 0;
  if (entry.animController) entry.animationSetCount = entry.animController->GetMaxNumAnimationSets();
  PrepareSkinning(entry, entry.frameRoot.get());
  entry.boneMatrices.assign(entry.maxBones, math::Matrix(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  FrameCalculateBoundingSphere(entry.frameRoot.get(), &entry.boundCentre, &entry.boundRadius);
  return true;
}

// Reads the plain mesh of `path` with its materials and textures into `entry`. False (entry
// unchanged) when the file cannot be read.
bool LoadPlainInto(MeshEntry& entry, const std::string& path, std::string* why) {
  std::vector<xfile::Material> materials;
  std::unique_ptr<MeshBuffer> mesh;
  if (!LoadMeshFromX(path, false, CurrentDevice(), &materials, &mesh, why)) return false;
  entry.mesh = std::move(mesh);
  entry.plainLoaded = true;
  entry.materialCount = static_cast<uint32_t>(materials.size());
  entry.materials.clear();
  entry.textures.clear();
  for (const xfile::Material& m : materials) {
    entry.materials.push_back(ToDeviceMaterial(m));
    entry.textures.push_back(!m.textureFilename.empty() && renderer ? renderer->LoadTexture(m.textureFilename) : nullptr);
  }
  return true;
}

// Reads `path` the way LoadMesh keeps it: the frame hierarchy, or else the plain mesh
// without materials (the hierarchy drawing then finds nothing to draw). A file that did not
// read at all is not read a second time. False with the reason when neither loads.
bool LoadHierarchyOrPlainInto(MeshEntry& entry, const std::string& path, const std::string& material,
                              std::string* why) {
  bool unreadable = false;
  if (LoadHierarchyInto(entry, path, material, why, &unreadable)) return true;
  std::vector<xfile::Material> ignored;
  std::unique_ptr<MeshBuffer> mesh;
  if (unreadable || !LoadMeshFromX(path, true, CurrentDevice(), &ignored, &mesh)) return false;
  entry.mesh = std::move(mesh);
  entry.materialCount = static_cast<uint32_t>(ignored.size());
  return true;
}

}  // namespace

int LoadMesh(const std::string& path, const std::string& name, const std::string& material) {
  if (!renderer) return -1;
  const uint32_t start = LoadClockMs();
  const std::string key = (name.empty() ? path : name).substr(0, kMaxKeyLength);
  if (MeshEntry* found = FindMesh(key)) {
    // A file the plain loader read first under the same key (a game's prop also drawn by a
    // mesh effect) gets its hierarchy added, so both kinds of drawing find what they need.
    if (!found->hierarchyTried) {
      RegisterLoadedFile(path, kLoadedMesh);
      std::string why;
      bool unreadable = false;
      found->materialOverride = material;
      if (LoadHierarchyInto(*found, path, material, &why, &unreadable))
        LogLoadTime("Mesh", path, LoadClockMs() - start);
    }
    return IndexOfMesh(key);
  }
  RegisterLoadedFile(path, kLoadedMesh);
  auto entry = std::make_unique<MeshEntry>();
  std::string why;
  if (!LoadHierarchyOrPlainInto(*entry, path, material, &why)) {
    // A file that is there but does not load is not "missing": the box says
    // what is wrong with it.
    std::error_code ec;
    std::string text = "Error:\nMissing x file \"" + path + "\"!!";
    if (std::filesystem::exists(os::ResolveDataPath(path), ec))
      text += "\nThe file was found but refused: " + (why.empty() ? std::string("it does not read as a mesh") : why);
    os::Fatal("X file not found!", text, -1);
  }
  entry->name = key;
  entry->sourcePath = path;
  entry->materialOverride = material;
  const int index = Append(std::move(entry));
  LogLoadTime("Mesh", path, LoadClockMs() - start);
  return index;
}

int LoadSimpleMesh(const std::string& path, const std::string& name) {
  if (!renderer) return -1;
  const std::string key = (name.empty() ? path : name).substr(0, kMaxKeyLength);
  RegisterLoadedFile(path, kLoadedOther);
  if (MeshEntry* found = FindMesh(key)) {
    // A hierarchy loaded first under the same key (a mesh effect's replacement that a game
    // also uses as a prop) gets its plain mesh, materials and textures added, or the
    // fixed-function drawing would find nothing to draw.
    std::string why;
    if (!found->plainLoaded && !LoadPlainInto(*found, path, &why))
      os::Warningf("%s: mesh not loaded (%s)", path.c_str(), why.c_str());
    found->plainLoaded = true;
    return IndexOfMesh(key);
  }
  auto entry = std::make_unique<MeshEntry>();
  std::string why;
  if (!LoadPlainInto(*entry, path, &why)) {
    os::Warningf("%s: mesh not loaded (%s)", path.c_str(), why.c_str());
    return -1;
  }
  entry->name = key;
  entry->sourcePath = path;
  return Append(std::move(entry));
}

int ReloadMeshFile(const std::string& path) {
  if (!renderer) return -1;
  int replaced = 0;
  bool found = false;
  for (auto& e : renderer->meshes) {
    if (e->sourcePath != path) continue;
    found = true;
    // The entry is read again the way it was filled: its hierarchy (LoadMesh), its plain mesh
    // with materials (LoadSimpleMesh), or both when a mesh effect and a game share it.
    MeshEntry fresh;
    std::string why;
    bool ok = !e->hierarchyTried || LoadHierarchyOrPlainInto(fresh, path, e->materialOverride, &why);
    if (ok && e->plainLoaded) ok = LoadPlainInto(fresh, path, &why);
    if (!ok) {
      os::Warningf("%s: mesh not reloaded, the last good version stays (%s)", path.c_str(), why.c_str());
      continue;
    }
    fresh.name = e->name;
    fresh.sourcePath = e->sourcePath;
    fresh.materialOverride = e->materialOverride;
    *e = std::move(fresh);
    ++replaced;
  }
  return found ? replaced : -1;
}

MeshEntry* GetMesh(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Entries().size()) return nullptr;
  return Entries()[static_cast<size_t>(index)].get();
}

MeshEntry* FindMesh(const std::string& name) {
  for (auto& e : Entries())
    if (e->name == name) return e.get();
  return nullptr;
}

int IndexOfMesh(const std::string& name) {
  for (size_t i = 0; i < Entries().size(); ++i)
    if (Entries()[i]->name == name) return static_cast<int>(i);
  return 0;
}

int MeshCount() { return static_cast<int>(Entries().size()); }

void DrawMesh(MeshEntry* mesh) {
  if (!mesh || !mesh->mesh || !mesh->mesh->device) return;
  gfx::Device& d = *mesh->mesh->device;
  for (uint32_t i = 0; i < mesh->materialCount && i < mesh->materials.size(); ++i) {
    d.SetMaterial(mesh->materials[i]);
    if (i < mesh->textures.size() && mesh->textures[i]) d.SetTexture(0, mesh->textures[i]->texture);
    mesh->mesh->DrawSubset(i);
  }
}

void DrawPlane(float alpha) {
  MeshEntry* plane = renderer ? renderer->plane : nullptr;
  if (!plane) return;
  if (!plane->materials.empty()) plane->materials[0].diffuse[3] = alpha;
  DrawMesh(plane);
}

void FindFrameTransform(const MeshEntry* mesh, const std::string& frameName, math::Matrix& m) {
  if (!mesh) return;
  math::Matrix found;
  if (FindFrame(mesh->frameRoot.get(), frameName, m, found)) m = found;
}

void UnloadMeshes() {
  if (renderer) UnloadMeshes(*renderer);
}

void UnloadMeshes(Renderer& r) {
  r.plane = nullptr;
  r.meshes.clear();
}

bool MeshFrameTransform(const std::string& file, const std::string& frame, float time, float matrix[16]) {
  MeshEntry* mesh = GetMesh(LoadMesh(file));
  if (!mesh) return false;
  mesh->Animate(time, 0);
  math::Matrix m;
  std::memcpy(m.data(), matrix, sizeof m.m);
  FindFrameTransform(mesh, frame, m);
  std::memcpy(matrix, m.data(), sizeof m.m);
  return true;
}

MeshEntry* LoadPlane() { return GetMesh(LoadSimpleMesh("x/plane.x")); }

void InstallMeshSupport(Renderer& r) {
  r.loadsPlane = true;
  SetCurveFrameSource(MeshFrameTransform);
}
