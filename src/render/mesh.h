// render/mesh: the loaded meshes of the run, addressed by index and loaded once per key.
//
// Two loaders: LoadMesh reads a frame hierarchy (frames, prepared mesh containers,
// materials, skin, animation) for the deferred pipeline; LoadSimpleMesh reads one plain
// mesh with fixed-function materials and textures (the full-screen plane, the games'
// props). The entries belong to the current renderer (Renderer::meshes) and live until
// UnloadMeshes or the renderer's end; without a renderer nothing is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/types.h"
#include "platform/math/math.h"
#include "render/mesh_buffer.h"
#include "render/mesh_hierarchy.h"

class Renderer;
struct TextureEntry;

struct MeshEntry {
  // The plain mesh (LoadSimpleMesh, or LoadMesh's plain fallback); null for hierarchies.
  std::unique_ptr<MeshBuffer> mesh;
  // First mesh container met while preparing skinning (hierarchies).
  MeshContainer* skinnedContainer = nullptr;
  // Every container with skin information, in the order skinning met them.
  std::vector<MeshContainer*> skinnedContainers;
  // Root of the frame hierarchy (first of the top-level siblings); null for plain meshes.
  std::unique_ptr<Frame> frameRoot;
  // maxBones matrices for software skinning, zero-filled at load.
  std::vector<math::Matrix> boneMatrices;
  math::Vector3 boundCentre;
  float boundRadius = 0.0f;
  // Largest bone count of any skinned container.
  uint32_t maxBones = 0;
  // 0 after load; -1 disables animation.
  int32_t animationSet = 0;
  int32_t animationSetCount = 0;
  std::unique_ptr<AnimationController> animController;
  // Plain mesh: subsets, their materials and textures (null when a subset names none).
  uint32_t materialCount = 0;
  std::vector<gfx::Material> materials;
  std::vector<TextureEntry*> textures;
  // Key (case-sensitive).
  std::string name;
  // Which loaders have filled the entry: both kinds of drawing may ask for one file under
  // one key (a mesh effect and a game), and each loader adds what the other did not load.
  bool hierarchyTried = false;  // LoadMesh read (or tried to read) the frame hierarchy
  bool plainLoaded = false;     // LoadSimpleMesh's mesh, materials and textures are there
  // How it was loaded, so live editing can load it again: the file and the material that
  // replaces every subset's ("" for none).
  std::string sourcePath;
  std::string materialOverride;

  // Poses the frames at `time` seconds with animation set `set`, then skins.
  void Animate(float time, int set);
  // Skins every container with skin information, one after the other: with `recompute`,
  // each container's bone matrices are rebuilt from its offsets and its bones' frames first
  // (without, the matrices as they stand skin each container).
  void UpdateSkinning(bool recompute);
};

// Loads a hierarchy once per key (name when not empty, else path; cut to 255 characters)
// and answers its index. `material` (not empty) replaces every subset's material. A file
// that loads neither as a hierarchy nor as a plain mesh shows the "X file not found!" box
// and ends the program. -1 without a renderer.
int LoadMesh(const std::string& path, const std::string& name = "", const std::string& material = "");
// Loads a plain mesh with its materials and textures once per key; -1 when it cannot be read
// or there is no renderer.
int LoadSimpleMesh(const std::string& path, const std::string& name = "");
// The entry at `index`, or null when out of range.
MeshEntry* GetMesh(int index);
// The entry with exactly this key, or null.
MeshEntry* FindMesh(const std::string& name);
// The index of the entry with exactly this key, 0 when there is none.
int IndexOfMesh(const std::string& name);
// Number of loaded entries.
int MeshCount();
// Fixed-function draw of a plain mesh: per subset its material, its texture (when it has
// one; otherwise stage 0 keeps what it had) and the subset.
void DrawMesh(MeshEntry* mesh);
// Sets the alpha of the plane's first material and draws the plane.
void DrawPlane(float alpha);
// Replaces m with the world transform of the first frame named `frameName` (ASCII case
// ignored; a frame before its children, children before siblings), the root's parent
// being m itself. m stays as it is when no frame matches.
void FindFrameTransform(const MeshEntry* mesh, const std::string& frameName, math::Matrix& m);
// Live editing: every entry loaded from `path` is loaded again and put in place under its
// entry (same key, same users). A file that no longer loads leaves the entry as it was,
// with the loader's warning. Answers how many entries were replaced, -1 when no entry was
// loaded from that file.
int ReloadMeshFile(const std::string& path);
// Frees every entry of the current renderer (before the device goes).
void UnloadMeshes();
// Frees every entry of `renderer` and forgets its plane (its destructor calls it).
void UnloadMeshes(Renderer& renderer);

// The full-screen plane, x/plane.x, loaded once (null when it cannot be read).
MeshEntry* LoadPlane();
// Makes the renderer load the plane at each device reset and installs the mesh frame
// source of curve layers.
void InstallMeshSupport(Renderer& renderer);
// The curve layers' `file` source: loads the file, poses set 0 at `time` and writes the
// frame's transform into `matrix` (arriving as the identity). False without a mesh.
bool MeshFrameTransform(const std::string& file, const std::string& frame, float time, float matrix[16]);
