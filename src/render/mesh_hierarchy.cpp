// render/mesh_hierarchy: building frames and prepared mesh containers from .x files.
#include "render/mesh_hierarchy.h"

#include <algorithm>
#include <cstring>

#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"
#include "platform/xfile/x_reader.h"
#include "render/mesh_prepare.h"

namespace {

// The error a failed tangent frame reports (the generic failure code).
constexpr int32_t kFailResult = static_cast<int32_t>(0x80004005u);

// Separates vectors that only turn with a matrix from points that are also translated. Skinning
// and mesh merging both use it to choose which elements to transform and renormalise.
bool IsDirection(xfile::DeclUsage u) {
  return u == xfile::DeclUsage::Normal || u == xfile::DeclUsage::Tangent || u == xfile::DeclUsage::Binormal;
}

// Vertices are plain bytes with elements at arbitrary offsets, so memcpy is used instead of a
// pointer cast, which could break alignment and aliasing rules. Vector3 must therefore be laid out
// as the three floats of a Float3 element.
math::Vector3 ReadVec3(const uint8_t* p) {
  math::Vector3 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteVec3(uint8_t* p, const math::Vector3& v) { std::memcpy(p, &v, sizeof v); }

// Builds the frame `index` of the scene and its children through the allocator.
std::unique_ptr<Frame> BuildFrame(const xfile::Scene& scene, int index, CAllocateHierarchy& allocator, bool* ok) {
  const xfile::Frame& src = scene.frames[static_cast<size_t>(index)];
  // Nodes come from the virtual allocator, so a derived class can supply its own. The result is
  // used without a null check, so CreateFrame must return a frame.
  std::unique_ptr<Frame> frame = allocator.CreateFrame(src.name);
  frame->transformationMatrix = src.transform;
  // Containers of this frame, chained in file order.
  std::unique_ptr<MeshContainer>* tail = &frame->meshContainer;
  for (int m : src.meshes) {
    const xfile::Mesh& mesh = scene.meshes[static_cast<size_t>(m)];
    std::shared_ptr<SkinInfo> skin;
    // Only a mesh with bones gets a SkinInfo; a null skin is how CreateMeshContainer knows the
    // mesh is rigid.
    if (!mesh.bones.empty()) {
      skin = std::make_shared<SkinInfo>();
      skin->bones = mesh.bones;
    }
    std::unique_ptr<MeshContainer> c = allocator.CreateMeshContainer(
        mesh.name, mesh, mesh.materials, static_cast<uint32_t>(mesh.materials.size()), mesh.adjacency, skin);
    // One failed container stops the whole build. The partial frame is still returned, but the
    // cleared flag makes each caller up the recursion stop and the loader discard the tree.
    if (!c) {
      *ok = false;
      return frame;
    }
    *tail = std::move(c);
    // tail points at the empty link where the next container goes. That link lives inside the heap
    // object, so its address stays valid while ownership moves, and appending needs no walk from
    // the head.
    tail = &(*tail)->nextMeshContainer;
  }
  std::unique_ptr<Frame>* child = &frame->frameFirstChild;
  for (int k : src.children) {
    *child = BuildFrame(scene, k, allocator, ok);
    // Checked before stepping to the sibling link, so no further children are built after a
    // failure below.
    if (!*ok) return frame;
    child = &(*child)->frameSibling;
  }
  return frame;
}

// Sphere of one container's positions placed by `world`.
void ContainerSphere(const MeshContainer& c, const math::Matrix& world, math::Vector3* centre, float* radius) {
  // Measured on the CPU copy, so no GPU buffer has to be locked. The container must already have
  // its mesh, which CreateMeshContainer sets before it returns one.
  BoundingSphere(c.mesh->data, centre, radius);
  *centre = math::Vec3TransformCoord(*centre, world);
  // The longest axis of the transformation stretches the radius the most.
  float s = 0.0f;
  // Rows 0 to 2 are where the x, y and z axes land; row 3, the translation, does not affect size.
  // A scale of 1, 2 and 3 along the axes gives s = 3, so a radius of 2 becomes 6.
  for (int r = 0; r < 3; ++r)
    s = std::max(s, math::Vec3Length(math::Vector3(world.m[r][0], world.m[r][1], world.m[r][2])));
  *radius *= s;
}

// Walks siblings in a loop and children by recursion, adding one sphere per container. Siblings
// share the same parent matrix, while children receive this frame's world matrix.
void CollectSpheres(const Frame* f, const math::Matrix& parent, std::vector<std::pair<math::Vector3, float>>* out) {
  for (; f; f = f->frameSibling.get()) {
    // The local matrix stands on the left because vectors are rows here: a point goes through its
    // own frame first, then through the parents.
    const math::Matrix world = f->transformationMatrix * parent;
    for (const MeshContainer* c = f->meshContainer.get(); c; c = c->nextMeshContainer.get()) {
      std::pair<math::Vector3, float> s;
      ContainerSphere(*c, world, &s.first, &s.second);
      out->push_back(s);
    }
    CollectSpheres(f->frameFirstChild.get(), world, out);
  }
}

// Texture names absolute on Windows ("C:\\art\\skin.dds") are looked up by their trailing
// part beside the .x file, then in the working folder; the name the file gives stays when
// nothing is found (the texture then warns under that name).
void ResolveTextureNames(xfile::Scene& scene, const std::string& path) {
  std::string dir;
  for (xfile::Mesh& mesh : scene.meshes)
    for (xfile::Material& m : mesh.materials) {
      if (!os::IsWindowsAbsolute(m.textureFilename)) continue;
      // The folder is worked out once, at the first absolute name, and reused for the rest. Files
      // with only relative names never need it.
      if (dir.empty()) {
        const std::string file = os::ResolveDataPath(path);
        const size_t slash = file.find_last_of('/');
        dir = slash == std::string::npos ? "." : file.substr(0, slash);
      }
      m.textureFilename = os::ResolveDataPath(m.textureFilename, dir);
    }
}

}  // namespace

// ---- skin --------------------------------------------------------------------------------

void SkinInfo::UpdateSkinnedMesh(const std::vector<math::Matrix>& boneMatrices, const xfile::Mesh& src,
                                 xfile::Mesh& dst) const {
  // Both meshes are addressed with the same offsets below, so a copy of another size or stride is
  // left untouched.
  if (dst.vertexData.size() != src.vertexData.size() || dst.vertexStride != src.vertexStride) return;
  // Starting from a full copy gives vertices without bones their source values and carries over
  // elements skinning does not write, such as texture coordinates.
  std::memcpy(dst.vertexData.data(), src.vertexData.data(), src.vertexData.size());
  const xfile::VertexElement* pos = src.FindElement(xfile::DeclUsage::Position);
  if (!pos || pos->type != xfile::DeclType::Float3) return;
  std::vector<uint32_t> offsets;  // FLOAT3 direction elements
  for (const xfile::VertexElement& e : src.declaration)
    if (e.stream == 0 && e.type == xfile::DeclType::Float3 && IsDirection(e.usage)) offsets.push_back(e.offset);
  const uint32_t n = src.vertexCount;
  std::vector<uint8_t> touched(n, 0);
  // First pass clears what bones will write, second accumulates.
  for (const xfile::SkinBone& b : bones)
    for (uint32_t v : b.vertices)
      if (v < n && !touched[v]) {
        touched[v] = 1;
        uint8_t* d = &dst.vertexData[static_cast<size_t>(v) * dst.vertexStride];
        WriteVec3(d + pos->offset, {});
        for (uint32_t o : offsets) WriteVec3(d + o, {});
      }
  // Bones pair with matrices by index and vertices with weights by index; where the lists differ
  // in length, the shorter one sets the limit.
  for (size_t i = 0; i < bones.size() && i < boneMatrices.size(); ++i) {
    const xfile::SkinBone& b = bones[i];
    const math::Matrix& m = boneMatrices[i];
    for (size_t k = 0; k < b.vertices.size() && k < b.weights.size(); ++k) {
      const uint32_t v = b.vertices[k];
      if (v >= n) continue;
      const float w = b.weights[k];
      const uint8_t* s = &src.vertexData[static_cast<size_t>(v) * src.vertexStride];
      uint8_t* d = &dst.vertexData[static_cast<size_t>(v) * dst.vertexStride];
      // Reads from src and adds into dst, so each bone transforms the unskinned position. A vertex
      // that one bone moves to x = 4 with weight 0.75 and another to x = 8 with weight 0.25 ends
      // at 3 + 2 = 5.
      WriteVec3(d + pos->offset, ReadVec3(d + pos->offset) + math::Vec3TransformCoord(ReadVec3(s + pos->offset), m) * w);
      for (uint32_t o : offsets)
        WriteVec3(d + o, ReadVec3(d + o) + math::Vec3TransformNormal(ReadVec3(s + o), m) * w);
    }
  }
  for (uint32_t v = 0; v < n; ++v)
    if (touched[v]) {
      uint8_t* d = &dst.vertexData[static_cast<size_t>(v) * dst.vertexStride];
      // A blend of unit vectors is usually shorter than one: half of (1,0,0) plus half of (0,1,0)
      // has length about 0.71. This has to wait until all bones have added their share.
      for (uint32_t o : offsets) WriteVec3(d + o, math::Vec3Normalize(ReadVec3(d + o)));
    }
}

// ---- animation controller ----------------------------------------------------------------

const xfile::AnimationSet* AnimationController::GetAnimationSet(int index) const {
  // The sign is tested first, because a negative index cast to size_t would become a huge number.
  if (index < 0 || static_cast<size_t>(index) >= sets.size()) return nullptr;
  return &sets[static_cast<size_t>(index)];
}

void AnimationController::SetTrackPosition(int track, double position) {
  // There is a single track, number 0; a position for another track is ignored. globalTime is not
  // changed.
  if (track == 0) trackPosition = position;
}

// Moves both clocks by the same step. They drift apart only through SetTrackPosition, which sets
// the track alone. Neither wraps here, so looping is up to the reader of trackPosition.
void AnimationController::AdvanceTime(double seconds) {
  globalTime += seconds;
  trackPosition += seconds;
}

// ---- allocator ---------------------------------------------------------------------------

CAllocateHierarchy::CAllocateHierarchy(std::string material, gfx::Device* device)
    : materialFile(std::move(material)), device_(device) {}

std::unique_ptr<Frame> CAllocateHierarchy::CreateFrame(const std::string& name) {
  auto f = std::make_unique<Frame>();
  f->name = name;
  f->transformationMatrix = math::MatrixIdentity();
  f->combinedMatrix = math::MatrixIdentity();
  return f;
}

std::unique_ptr<MeshContainer> CAllocateHierarchy::CreateMeshContainer(const std::string& name,
                                                                      const xfile::Mesh& meshData,
                                                                      const std::vector<xfile::Material>& materials,
                                                                      uint32_t materialCount,
                                                                      const std::vector<uint32_t>& adjacency,
                                                                      std::shared_ptr<SkinInfo> skinInfo) {
  // Builds the container in a fixed order: copy the file data, prepare the mesh, upload it, then
  // attach materials and skin. The early null returns come before materials are loaded, and the
  // unique_ptr frees what was made so far.
  auto c = std::make_unique<MeshContainer>();
  c->name = name;
  c->numMaterials = materialCount;
  // materialCount may exceed the list, so the copy stops at the shorter of the two. numMaterials
  // keeps the count as passed and still decides how many material slots are made.
  c->d3dMaterials.assign(materials.begin(), materials.begin() + std::min<size_t>(materialCount, materials.size()));
  // At most three entries per face are kept; a shorter list is copied as it is.
  c->adjacency.assign(adjacency.begin(), adjacency.begin() + std::min<size_t>(adjacency.size(), meshData.FaceCount() * 3u));
  c->boundRadius = BoundingRadius(meshData);

  // Looked up in the source declaration, before the extension, to learn what the file itself
  // supplied. If either the tangent or the binormal was absent, the whole tangent frame is
  // computed.
  const DeclarationInputs had = FindDeclarationInputs(meshData.declaration);
  xfile::Mesh prepared = CloneMesh(meshData, ExtendDeclaration(meshData.declaration));
  ComputeNormals(prepared);
  if (!had.tangent || !had.binormal) {
    TangentFrameOptions options;  // wrap in u; thresholds 0.1, 0.25, 0.1
    if (!ComputeTangentFrame(prepared, options)) {
      os::DebugPrintf("failed in D3DXComputeTangentFrameEx, return %d\n", kFailResult);
      return nullptr;
    }
  }
  c->mesh = std::make_unique<MeshBuffer>();
  c->mesh->data = std::move(prepared);
  // Must be set before Upload, which picks the buffer usage and memory pool from it.
  c->mesh->dynamic = true;
  if (!c->mesh->Upload(device_)) return nullptr;

  // A mesh without a material list still has one subset (every face has id 0): it draws
  // in white, the default material's colour, and a material file given for the mesh
  // applies to it. The file's own material list (d3dMaterials) stays empty.
  const uint32_t subsets = std::max<uint32_t>(c->numMaterials, 1);
  c->materialObjects.resize(subsets);
  for (uint32_t i = 0; i < subsets; ++i) {
    // The allocator's material file wins over the file's texture names. Each subset makes its own
    // GetMaterial call because each slot owns its material. With neither name available the slot
    // stays null.
    if (!materialFile.empty())
      c->materialObjects[i] = GetMaterial(materialFile);
    else if (i < c->d3dMaterials.size() && !c->d3dMaterials[i].textureFilename.empty())
      c->materialObjects[i] = GetMaterial(c->d3dMaterials[i].textureFilename);
  }
  if (skinInfo) {
    c->skinInfo = std::move(skinInfo);
    // Offsets are copied in bone order, so boneOffsets, bonePointers and the skin's bones share
    // one index. The pointers start null, as no bone has been matched to a frame yet.
    for (uint32_t i = 0; i < c->skinInfo->GetNumBones(); ++i) c->boneOffsets.push_back(c->skinInfo->GetBoneOffsetMatrix(i));
    c->bonePointers.assign(c->skinInfo->GetNumBones(), nullptr);
  }
  return c;
}

// Frames own their links, so this frees the children, the containers and also any sibling still
// chained behind the frame. Detach frameSibling first to keep the siblings.
void CAllocateHierarchy::DestroyFrame(std::unique_ptr<Frame> frame) { frame.reset(); }

// The container also owns nextMeshContainer, so the rest of its chain goes with it. The skin is
// shared and lives on while something else holds it.
void CAllocateHierarchy::DestroyMeshContainer(std::unique_ptr<MeshContainer> container) { container.reset(); }

// ---- loaders -----------------------------------------------------------------------------

bool LoadMeshHierarchyFromX(const std::string& path, CAllocateHierarchy& allocator, std::unique_ptr<Frame>* frameRoot,
                            std::unique_ptr<AnimationController>* controller, std::string* error,
                            bool* unreadable) {
  // Outputs are cleared before any work, so a failed call cannot leave the caller with a tree or
  // controller from an earlier load.
  frameRoot->reset();
  controller->reset();
  if (unreadable) *unreadable = false;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  xfile::ReadResult r = xfile::ReadXFileFromPath(path);
  if (!r.ok()) {
    if (unreadable) *unreadable = true;
    return fail(r.error);
  }
  // From here on the file itself has been read, so failures leave *unreadable false.
  if (r.scene.rootFrames.empty()) return fail("the file has no frame");
  // Must run before the frames are built, because CreateMeshContainer loads materials by these
  // names.
  ResolveTextureNames(r.scene, path);
  bool ok = true;
  std::unique_ptr<Frame> root;
  std::unique_ptr<Frame>* slot = &root;
  // A file may have several root frames. They are chained as siblings, so the first one stands for
  // the whole tree. The chain stays in a local until complete, and a failure frees it without
  // touching *frameRoot.
  for (int k : r.scene.rootFrames) {
    *slot = BuildFrame(r.scene, k, allocator, &ok);
    if (!ok) return fail("a mesh of the file could not be prepared for drawing");
    slot = &(*slot)->frameSibling;
  }
  *frameRoot = std::move(root);
  if (!r.scene.animationSets.empty()) {
    auto ac = std::make_unique<AnimationController>();
    // The sets are moved out of the scene, which is no longer needed after this point.
    ac->sets = std::move(r.scene.animationSets);
    ac->ticksPerSecond = r.scene.ticksPerSecond;
    *controller = std::move(ac);
  }
  return true;
}

bool LoadMeshFromX(const std::string& path, bool dynamic, gfx::Device* device, std::vector<xfile::Material>* materials,
                   std::unique_ptr<MeshBuffer>* out, std::string* error) {
  out->reset();
  materials->clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  xfile::ReadResult r = xfile::ReadXFileFromPath(path);
  if (!r.ok()) return fail(r.error);
  if (r.scene.meshes.empty()) return fail("the file has no mesh");
  ResolveTextureNames(r.scene, path);
  const xfile::Scene& scene = r.scene;
  // Every mesh with the frame it hangs in, in frame order.
  std::vector<std::pair<int, int>> parts;  // (mesh, frame)
  // Goes by frames rather than by the mesh list: a mesh listed in two frames is merged twice, each
  // time with that frame's placement, and a mesh in no frame is left out.
  for (size_t f = 0; f < scene.frames.size(); ++f)
    for (int m : scene.frames[f].meshes) parts.push_back({m, static_cast<int>(f)});
  if (parts.empty()) return fail("no frame holds a mesh");
  const std::vector<xfile::VertexElement>& decl = scene.meshes[static_cast<size_t>(parts[0].first)].declaration;
  xfile::Mesh merged;
  merged.name = scene.meshes[static_cast<size_t>(parts[0].first)].name;
  merged.declaration = decl;
  merged.vertexStride = DeclarationStride(decl);
  uint64_t totalVertices = 0;
  for (auto& p : parts) totalVertices += scene.meshes[static_cast<size_t>(p.first)].vertexCount;
  // Decided up front from the total of all parts, since one index format serves the merged mesh.
  // The sum is 64 bits wide so that it cannot wrap. With 65535 vertices the highest index is
  // 65534, which still fits 16 bits.
  merged.indexFormat = totalVertices > 0xFFFF ? xfile::IndexFormat::Index32 : xfile::IndexFormat::Index16;
  uint32_t subsetBase = 0;
  for (auto& p : parts) {
    const xfile::Mesh& src = scene.meshes[static_cast<size_t>(p.first)];
    // Each part is converted to the first mesh's declaration, so its vertex bytes can be appended
    // directly and share one stride.
    xfile::Mesh part = CloneMesh(src, decl);
    const math::Matrix world = scene.CombinedTransform(p.second);
    if (!math::MatrixIsIdentity(world)) {
      for (const xfile::VertexElement& e : decl) {
        if (e.stream != 0 || e.type != xfile::DeclType::Float3) continue;
        const bool point = e.usage == xfile::DeclUsage::Position;
        if (!point && !IsDirection(e.usage)) continue;
        for (uint32_t v = 0; v < part.vertexCount; ++v) {
          uint8_t* d = &part.vertexData[static_cast<size_t>(v) * part.vertexStride + e.offset];
          const math::Vector3 x = ReadVec3(d);
          // Points take the translation, directions do not, and directions are renormalised
          // because a scaled frame changes their length.
          WriteVec3(d, point ? math::Vec3TransformCoord(x, world) : math::Vec3Normalize(math::Vec3TransformNormal(x, world)));
        }
      }
    }
    // Taken before vertexCount grows: the vertices already merged are the shift for this part's
    // indices. With 24 vertices ahead, index 3 becomes 27.
    const uint32_t base = merged.vertexCount;
    merged.vertexData.insert(merged.vertexData.end(), part.vertexData.begin(), part.vertexData.end());
    for (uint32_t i = 0; i < part.FaceCount() * 3u; ++i) {
      const uint32_t idx = part.Index(i) + base;
      if (merged.indexFormat == xfile::IndexFormat::Index32) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&idx);
        merged.indexData.insert(merged.indexData.end(), b, b + 4);
      } else {
        const uint16_t s = static_cast<uint16_t>(idx);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
        merged.indexData.insert(merged.indexData.end(), b, b + 2);
      }
    }
    // Shifting by the subsets already used keeps parts apart, even where two meshes use the same
    // material.
    for (uint32_t a : part.attributes) merged.attributes.push_back(a + subsetBase);
    // Adjacency has three entries per face, so its length before this part is added gives the
    // faces ahead: 36 entries mean 12 faces, and neighbour 5 becomes 17. The no-neighbour mark
    // must not be shifted, or it would read as a face number.
    const uint32_t faceBase = static_cast<uint32_t>(merged.adjacency.size() / 3);
    for (uint32_t a : part.adjacency) merged.adjacency.push_back(a == xfile::kNoNeighbour ? a : a + faceBase);
    for (uint32_t rep : part.pointReps) merged.pointReps.push_back(rep + base);
    merged.vertexCount += part.vertexCount;
    uint32_t partSubsets = static_cast<uint32_t>(src.materials.size());
    // A part takes as many subsets as its materials or its highest id require. Two materials with
    // ids up to 2 give three subsets, the last with a default material. This keeps materials
    // indexed by merged subset id.
    for (uint32_t a : part.attributes) partSubsets = std::max(partSubsets, a + 1);
    for (uint32_t i = 0; i < partSubsets; ++i)
      materials->push_back(i < src.materials.size() ? src.materials[i] : xfile::Material{});
    subsetBase += partSubsets;
  }
  auto mesh = std::make_unique<MeshBuffer>();
  mesh->data = std::move(merged);
  mesh->dynamic = dynamic;
  // On failure *out stays null, though materials has already been filled.
  if (!mesh->Upload(device)) return fail("the mesh could not be uploaded to the device");
  *out = std::move(mesh);
  return true;
}

Frame* FrameFind(Frame* root, const std::string& name) {
  for (Frame* f = root; f; f = f->frameSibling.get()) {
    if (f->name == name) return f;
    // The subtree is searched before the next sibling, so of two frames with the same name the one
    // met first in depth-first order wins. A null root gives null.
    if (Frame* c = FrameFind(f->frameFirstChild.get(), name)) return c;
  }
  return nullptr;
}

void FrameCalculateBoundingSphere(const Frame* root, math::Vector3* centre, float* radius) {
  std::vector<std::pair<math::Vector3, float>> spheres;
  CollectSpheres(root, math::MatrixIdentity(), &spheres);
  *centre = {};
  *radius = 0.0f;
  // Without containers the result is a zero radius at the origin, and the division by the count
  // below is avoided.
  if (spheres.empty()) return;
  math::Vector3 c;
  for (auto& s : spheres) c += s.first;
  c /= static_cast<float>(spheres.size());
  float r = 0.0f;
  // The centre is the plain average of the sphere centres, and the radius reaches the far side of
  // the farthest sphere. Spheres of radius 1 at x = 0 and x = 10 give centre 5 and radius 6. The
  // result encloses them all but need not be the smallest such sphere.
  for (auto& s : spheres) r = std::max(r, math::Vec3Length(s.first - c) + s.second);
  *centre = c;
  *radius = r;
}
