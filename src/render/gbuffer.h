// render/gbuffer: the deferred geometry pass and the drawing of hierarchy meshes into it.
//
// Scene geometry is not lit when it is drawn: GBufferPass binds four floating-point targets
// ("rt16b_depth", "rt16b_normal", "rt16b_diffuse", "rt16b_ambspec") and draws with the
// effect file shaders/mrt_deferred.h, whose techniques write one value per target; the
// lighting and post effects read those targets by name later in the frame (what each channel
// holds is in docs/ARCHITECTURE.md, "The G-buffer"). DrawMeshHierarchy walks a mesh's frames
// with per-container clip-space culling and per-subset materials (every container chained in
// a frame; a subset without an image or material draws its material colour); DrawMeshRepeated draws a
// container as instanced grids with one draw per grid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/math/math.h"

class LayoutElement;
class Renderer;
class Shader;
struct Material;
struct InstancingCache;
struct MeshEntry;
struct TextureEntry;

// One replace rule of a mesh element: frames of the drawn hierarchy whose name contains
// `needle` draw `mesh` instead of their own container.
struct MeshReplacement {
  std::string needle;       // plain, case-sensitive substring of the frame name
  MeshEntry* mesh = nullptr;
  int32_t every_nth = 0;    // 0: every matching frame
  int32_t offset_nth = 0;   // with every_nth: only when counter % every_nth == offset_nth
  math::Vector3 position;
  math::Vector3 rotate;     // radians about X, then Y, then Z
  math::Vector3 scale;
  std::vector<MeshReplacement> children;  // applied while the replacement mesh is drawn
};

class GBufferPass {
 public:
  // The renderer's pass, created on the first call: the four targets at the renderer's size
  // (in the order depth, normal, diffuse, ambient/specular), then the effect file. Null
  // without a renderer or its device. The renderer keeps it (Renderer::gbufferPass) and
  // frees it before its device, so a renderer made after another makes a pass of its own.
  static GBufferPass* Instance();
  // The renderer's pass when it was created already, else null (never creates it).
  static GBufferPass* Existing();
  // Drops the renderer's pass (tests that start a case afresh; the player keeps it for the
  // whole run).
  static void DestroyInstance();

  // Binds the four targets at indices 0..3 and, with `clear`, clears each to its value.
  bool Begin(bool clear);
  // Unbinds targets 1..3 and goes back to the back buffer.
  bool End();
  // Store the matrix and set g_mView / g_mWorld / g_mWorldViewProjection on the effect.
  void SetView(const math::Matrix& m);
  void SetWorld(const math::Matrix& m);
  void SetWorldViewProjection(const math::Matrix& m);
  // Store and set g_materialDiffuse.
  void SetMaterialDiffuse(const math::Vector4& colour);
  // Begins `name` ("bump" when null) and remembers it as the current technique.
  void SetTechnique(const char* name);
  void SetTechnique(const std::string& name) { SetTechnique(name.c_str()); }
  // Ends the technique begun last.
  void EndTechnique();
  // Pushes the parameters changed since the last draw; false on an empty effect.
  bool CommitChanges();
  // Loads shaders/mrt_deferred.h again into a new Shader (F6).
  void ReloadShader();

  // The grid buffers and declarations of DrawMeshRepeated; freed last, after the pass's
  // other device objects.
  std::unique_ptr<InstancingCache> instancing;
  math::Matrix view;
  math::Matrix worldViewProjection;
  math::Matrix world;
  TextureEntry* depthTarget = nullptr;
  TextureEntry* normalTarget = nullptr;
  TextureEntry* diffuseTarget = nullptr;
  TextureEntry* ambSpecTarget = nullptr;
  std::unique_ptr<Shader> shader;
  math::Vector4 materialDiffuse{1, 1, 1, 1};
  std::string technique;  // the technique currently begun
  // Stand-ins for a subset that names no image: one white texel for stage 0, so the
  // material colour shows as it is, and one flat height texel for stage 1. Made with the
  // pass, freed with it.
  std::unique_ptr<TextureEntry> whiteImage;
  std::unique_ptr<TextureEntry> flatHeight;
  // The material of such a subset: "bump" with the two stand-ins (render/material).
  std::unique_ptr<Material> plainColour;

  ~GBufferPass();

 private:
  GBufferPass();
  // The renderer that made the pass; its device frees the stand-ins.
  Renderer* owner_ = nullptr;
  // Asks the pool for the four targets (again after a device loss released their textures).
  void RequestTargets();
  // Makes the 1 x 1 stand-in images.
  void CreateStandIns();
};

// Draws the frames of a hierarchy mesh from its root with `world` as the root's parent,
// applying `replacements`; with `cull`, containers outside the view are skipped. Returns 0.
int DrawMeshHierarchy(MeshEntry* mesh, const math::Matrix& world, const math::Matrix& view,
                      const math::Matrix& projection, const std::vector<MeshReplacement>& replacements, bool cull);
// The same walk, each visible container drawn as the grids of `element`'s `repeat`
// children with one instanced draw per grid. Returns 0.
int DrawMeshRepeated(MeshEntry* mesh, const math::Matrix& world, const math::Matrix& view,
                     const math::Matrix& projection, const std::vector<MeshReplacement>& replacements,
                     const LayoutElement& element, bool cull);
