// render/mesh_hierarchy: frames, mesh containers, skin and animation of a hierarchy mesh,
// and the loaders that build them from a .x file.
//
// A hierarchy is a tree of frames (first child / next sibling). Each frame may carry mesh
// containers, each holding a mesh prepared for the deferred pipeline (extended
// declaration, normals, tangent frame), its materials and, for skinned meshes, the bone
// offsets and pointers to the bones' frame matrices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "animation/spline.h"
#include "platform/gfx/device.h"
#include "platform/math/math.h"
#include "platform/xfile/x_model.h"
#include "render/material.h"
#include "render/mesh_buffer.h"

struct MeshContainer;

// One frame of a hierarchy.
struct Frame {
  std::string name;
  math::Matrix transformationMatrix;  // relative to the parent; identity at creation
  std::unique_ptr<MeshContainer> meshContainer;
  std::unique_ptr<Frame> frameSibling;
  std::unique_ptr<Frame> frameFirstChild;
  math::Matrix combinedMatrix;  // transformationMatrix x the parent's combinedMatrix
  // Built on the first animated pose and kept for good; null for a track without keys.
  std::unique_ptr<Spline> translationSpline;
  std::unique_ptr<Spline> rotationSpline;
  std::unique_ptr<Spline> scaleSpline;
  // The keys the splines were built from (times in ticks).
  std::vector<xfile::VectorKey> translationKeys;
  std::vector<xfile::QuaternionKey> rotationKeys;
  std::vector<xfile::VectorKey> scaleKeys;
  // True once the splines exist.
  bool splinesBuilt = false;
  // The file pose split into parts, standing in for a track the animation lacks.
  math::Vector3 restScale{1, 1, 1};
  math::Quaternion restRotation;
  math::Vector3 restTranslation;
};

// The skin of one mesh: which vertices follow which bone, and how strongly.
struct SkinInfo {
  std::vector<xfile::SkinBone> bones;

  uint32_t GetNumBones() const { return static_cast<uint32_t>(bones.size()); }
  // Mesh space into the space of bone i.
  const math::Matrix& GetBoneOffsetMatrix(uint32_t i) const { return bones[i].offset; }
  // Writes dst = the weighted sum over the bones of src transformed by boneMatrices[i]
  // (positions as points; normals, tangents, binormals as directions, renormalised).
  // Vertices no bone moves keep src's values. Both meshes share one declaration.
  void UpdateSkinnedMesh(const std::vector<math::Matrix>& boneMatrices, const xfile::Mesh& src,
                         xfile::Mesh& dst) const;
};

// One mesh of a frame.
struct MeshContainer {
  std::string name;
  std::unique_ptr<MeshBuffer> mesh;  // the prepared mesh
  uint32_t numMaterials = 0;
  std::vector<uint32_t> adjacency;  // 3 per face
  std::shared_ptr<SkinInfo> skinInfo;
  std::unique_ptr<MeshContainer> nextMeshContainer;  // further meshes of the same frame
  std::vector<std::unique_ptr<Material>> materialObjects;  // one per subset (at least one), null when none
  bool reloadMaterials = false;  // set to ask for a material reload before the next draw
  std::vector<xfile::Material> d3dMaterials;  // the file's materials
  std::unique_ptr<MeshBuffer> skinnedMesh;    // working copy written by skinning
  std::vector<math::Matrix> boneOffsets;      // one per bone
  std::vector<const math::Matrix*> bonePointers;  // each bone's frame combinedMatrix, or null
  float boundRadius = 0.0f;  // largest distance of a vertex position from the mesh origin
};

// The animation sets of a file and their tick rate.
struct AnimationController {
  std::vector<xfile::AnimationSet> sets;
  uint32_t ticksPerSecond = xfile::kDefaultTicksPerSecond;
  double trackPosition = 0.0;
  double globalTime = 0.0;

  int GetMaxNumAnimationSets() const { return static_cast<int>(sets.size()); }
  // The set at `index`, or null when out of range.
  const xfile::AnimationSet* GetAnimationSet(int index) const;
  double GetSourceTicksPerSecond() const { return ticksPerSecond; }
  void SetTrackPosition(int track, double position);
  void AdvanceTime(double seconds);
};

// Builds frames and mesh containers while a hierarchy is loaded. It carries the material
// file of LoadMesh (empty when none), used for every subset instead of the file's names.
class CAllocateHierarchy {
 public:
  CAllocateHierarchy(std::string materialFile, gfx::Device* device);
  virtual ~CAllocateHierarchy() = default;

  // A new frame with the name, identity transformation and combined matrices.
  virtual std::unique_ptr<Frame> CreateFrame(const std::string& name);
  // A prepared container, or null when the clone or the tangent frame fails.
  virtual std::unique_ptr<MeshContainer> CreateMeshContainer(const std::string& name, const xfile::Mesh& meshData,
                                                             const std::vector<xfile::Material>& materials,
                                                             uint32_t materialCount,
                                                             const std::vector<uint32_t>& adjacency,
                                                             std::shared_ptr<SkinInfo> skinInfo);
  // Frees a frame (and what hangs below it).
  virtual void DestroyFrame(std::unique_ptr<Frame> frame);
  // Frees a container with its meshes, materials and skin.
  virtual void DestroyMeshContainer(std::unique_ptr<MeshContainer> container);

  std::string materialFile;

 private:
  gfx::Device* device_;
};

// Reads the hierarchy of a .x file through the allocator. False (and nothing built) when
// the file cannot be read, has no frame, or a container cannot be prepared; *error (when
// given) then says why, and *unreadable (when given) whether the file itself did not read
// (so no other way of loading it can do better). The controller is null when the file has
// no animation set.
bool LoadMeshHierarchyFromX(const std::string& path, CAllocateHierarchy& allocator, std::unique_ptr<Frame>* frameRoot,
                            std::unique_ptr<AnimationController>* controller, std::string* error = nullptr,
                            bool* unreadable = nullptr);

// Reads every mesh of a .x file into one mesh (positions and normals moved by their frames,
// subsets numbered on across meshes, the declaration of the first mesh), uploaded to the
// device. False when the file cannot be read, has no mesh, or the upload fails; *error
// (when given) then says why.
bool LoadMeshFromX(const std::string& path, bool dynamic, gfx::Device* device, std::vector<xfile::Material>* materials,
                   std::unique_ptr<MeshBuffer>* mesh, std::string* error = nullptr);

// The first frame named exactly `name` below and beside `root` (children before siblings).
Frame* FrameFind(Frame* root, const std::string& name);

// Bounding sphere of all containers' meshes placed by the frames' transformations.
void FrameCalculateBoundingSphere(const Frame* root, math::Vector3* centre, float* radius);
