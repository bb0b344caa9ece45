// render/renderer: the one object that owns the graphics device and everything tied to it.
//
// The shell creates exactly one Renderer after the window exists, stores it in `renderer` and
// calls InitDevice once. Each frame the shell's frame function brackets the context's steps
// with BeginFrame (lost-device test and reset) and EndFrame (present, wait for the GPU); the
// renderer never calls the context's frame steps itself. Device loss cannot happen on GL, but
// the path is kept and driven through gfx::Device so that a device that reports a loss (the
// recording device in tests) exercises it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/device_factory.h"
#include "render/render_scale.h"
#include "render/render_targets.h"

class ContextData;
class GBufferPass;
struct MeshEntry;
struct TextState;
namespace os {
class Window;
}

class Renderer {
 public:
  // width, height: back-buffer size; projectionAspect: what effects build projections with;
  // device: an existing device to draw with (not owned), or null to create one in InitDevice;
  // windowed: not in a changed display mode (decides the picture band).
  Renderer(int width, int height, float projectionAspect, gfx::Device* device, bool windowed);
  // Frees the records (texture table, render targets); the device itself goes last.
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // ---- device life ---------------------------------------------------------------------

  // Creates the device on the window (unless one exists), then ResetDevice(null). 0 on
  // success, -1 when no device can be made on this system, else the device's error.
  int InitDevice(os::Window* window);
  // OnLostDevice if needed, device Reset, OnResetDevice. Returns the Reset result.
  int ResetDevice(ContextData* context);
  // Releases what lives in the default pool (targets' textures and depth surfaces,
  // default and system-memory table textures) and tells the context.
  void OnLostDevice(ContextData* context);
  // Recreates the default-pool table textures, reloads the plane, tells the context.
  void OnResetDevice(ContextData* context);
  // Start of a frame: a device lost since the last Present is tested and, once it can be,
  // reset (`context` hears of the loss and the reset). Returns 0 when the frame can be drawn,
  // else the device error of a frame to skip (after a 10 ms sleep); a skipped frame draws
  // nothing and calls no EndFrame.
  int BeginFrame(ContextData* context);
  // End of a drawn frame: Present (a loss it reports is tested at the next BeginFrame) and the
  // wait for the GPU.
  void EndFrame();
  // The states every context frame starts from (start_states::kRendererDefaults).
  void SetDefaultRenderStates();
  // The 16:9 band of the back buffer the picture is drawn in (depth range 0..0).
  gfx::Viewport PictureBand() const;
  // Sets the picture band as the viewport.
  void SetPictureBand();

  // ---- render-target pool --------------------------------------------------------------

  // Get-or-create a named render target (an empty name always creates). An existing entry
  // ignores the requested size, format and depth. Null when the texture cannot be made.
  TextureEntry* CreateRenderTarget(int width, int height, const std::string& name, bool withDepth,
                                   gfx::Format format);
  // Get-or-create a lockable dynamic texture (default pool, one level, no depth).
  TextureEntry* CreateDynamicTexture(int width, int height, const std::string& name, gfx::Format format);
  // A loaded texture by exact name, else a render target by ASCII case-insensitive name
  // (which clears its fresh flag), else null.
  TextureEntry* FindTexture(const std::string& name);
  // Drops one use; at zero frees the entry and nulls the caller's pointer.
  void ReleaseTexture(TextureEntry*& entry);
  // Binds level 0 of the entry at a target index (and its own depth surface). Returns 0.
  int SetRenderTarget(TextureEntry* entry, int index);
  // Binds the back buffer alone again and restores the depth surface saved by SetRenderTarget.
  void RestoreBackBuffer();
  // Fills all of level 0 with a colour (ignores the viewport).
  void FillRenderTarget(TextureEntry* entry, gfx::Color color);
  // Binds the entry's texture to a stage; -1 for a null entry (the stage is left alone).
  int SetTexture(TextureEntry* entry, int stage);
  // Draws at a new size from the next frame on (a render scale that changed between
  // frames): the back buffer gets the new size (Present stretches it to the window), and
  // every render target whose size followed the old size (the size itself or a whole
  // divisor of it) gives up its texture, so that the next request makes it at the new
  // size. Targets of sizes of their own, dynamic textures and loaded images keep theirs
  // with their contents. False (nothing changed) when the device refuses the size.
  bool SetRenderSize(int width, int height);

  // ---- texture loading -----------------------------------------------------------------

  // Loads an image once per path into the texture table (full mip chain, the image's own
  // size); later requests return the same entry. Null when the file is missing or unreadable.
  TextureEntry* LoadTexture(const std::string& path);
  // Live editing: reads the image of the entry loaded from `path` again and puts it in
  // place under the same entry (its users see the new picture). A file that no longer loads
  // leaves the old texture, with the loader's warning. Answers 1 when replaced, 0 when the
  // old one stays, -1 when no image was loaded from `path`.
  int ReloadTexture(const std::string& path);
  // Reads a whole file and decodes it into a new managed texture with a full mip chain.
  // A file that cannot be opened answers 0 and creates nothing. *width, *height get the
  // image's own size when not null.
  int CreateTextureFromFile(const std::string& path, gfx::TextureHandle* out, int* width = nullptr,
                            int* height = nullptr);

  // Logs a failed device call as "D3D ERROR %d msg:%s id:%s".
  static void ReportError(int result, const char* message, const std::string& id);

  // ---- fields (in the order the rest of the program knows them) --------------------------

  // Highest target index bound by SetRenderTarget since the last RestoreBackBuffer.
  int32_t highestTargetIndex = 0;
  // The full-screen plane (loaded by OnResetDevice when loadsPlane is set).
  MeshEntry* plane = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool windowed = true;
  float aspect = 1.0f;
  float projectionAspect = 1.0f;
  std::string aspectName;
  // The render scale the size was made with (the window's size times it) and whether `auto`
  // chooses it: the player sets it, the overlay and the start line read it.
  RenderScaleSetting renderScale;
  // The one device of the run. Everything that draws or creates device objects (shaders,
  // meshes, materials, the G-buffer, text) reaches it here, as renderer->device; nothing
  // keeps a copy of its own beyond an object's life. Owned (ownedDevice_) when InitDevice
  // created it, otherwise the caller's and it outlives the Renderer.
  gfx::Device* device = nullptr;
  gfx::PresentParameters presentParameters;
  // How InitDevice creates its device (headless runs do not show frames in the window).
  gfx::DeviceOptions deviceOptions;
  // Depth surface that was current before a target with its own depth surface was bound.
  gfx::SurfaceHandle savedDepthStencil;
  bool deviceObjectsLive = false;
  bool deviceLost = false;
  // Guards textureIndex and textures.
  std::mutex textureLock;
  std::map<std::string, int32_t> textureIndex;
  // The texture table and the render-target pool own their entries. Everyone else holds
  // plain TextureEntry pointers, which stay valid until ReleaseTexture drops an entry's last
  // use (and nulls the caller's pointer) or the Renderer goes.
  std::vector<std::unique_ptr<TextureEntry>> textures;
  std::vector<std::unique_ptr<TextureEntry>> renderTargets;

  // OnResetDevice loads the plane (x/plane.x) into `plane`; InstallMeshSupport switches it
  // on (tests of the renderer alone draw no plane).
  bool loadsPlane = false;

  // ---- what the render code makes on this renderer's device ----------------------------

  // Made on first use by the code that draws with them and reached through its own calls
  // (GBufferPass::Instance, LoadMesh / GetMesh, GetFont / BeginText); ~Renderer frees them
  // while the device still exists, so the next Renderer starts without any of them.
  std::unique_ptr<GBufferPass> gbufferPass;        // render/gbuffer, with its instancing data
  std::vector<std::unique_ptr<MeshEntry>> meshes;  // render/mesh: every loaded mesh, by index
  std::unique_ptr<TextState> text;                 // render/text: fonts, sprite, selected font

 private:
  // Allocates or reuses `entry` and creates its texture (and depth surface).
  TextureEntry* CreatePoolEntry(int width, int height, const std::string& name, bool withDepth, gfx::Format format,
                                uint32_t usage);
  // Destroys the entry's texture and depth surface (the entry itself is its list's).
  void DestroyEntryObjects(TextureEntry& entry);
  std::unique_ptr<gfx::Device> ownedDevice_;
};

// The one renderer of the run (null before the shell creates it and after it is destroyed).
extern Renderer* renderer;
