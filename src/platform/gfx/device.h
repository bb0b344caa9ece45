// platform/gfx/device: the Direct3D-9-style device every picture of the player is drawn through.
//
// It is a state machine in the classic sense: render, texture-stage and sampler states, three
// transforms, a viewport, up to four colour targets and a separate depth surface, all kept until
// changed. Calls only record; a draw or a clear applies what changed. Two implementations:
// GlDevice (OpenGL 4.5 core) and RecordingDevice (records every call, for tests without a GPU).
//
// Picture conventions (what makes pictures match the content's expectations):
// - Row 0 of every texture and target is the top; v = 0 samples the top row.
// - Pixel centres are at integer coordinates (see ProgramDesc for the program side).
// - Setting target 0 resets the viewport and the scissor rectangle to the whole target. Clear
//   honours the viewport (and the scissor rectangle while the scissor test is on); ColorFill
//   does neither. Viewport minZ/maxZ map the depth range.
// - A refused call (a wrong kind of surface, an index beyond the limits below, a format the
//   device lacks) returns kErrInvalidCall, logs a "D3D ERROR" debug line and changes nothing.
// - Lighting is always off: diffuse is the vertex colour, or white when there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/image_texture.h"
#include "platform/gfx/types.h"
#include "platform/math/math.h"

namespace gfx {

class Device {
 public:
  virtual ~Device() = default;

  // ---- device life ---------------------------------------------------------------------

  // kOk when the device can draw; kErrDeviceLost while lost; kErrDeviceNotReset when Reset may run.
  virtual Result TestCooperativeLevel() = 0;
  // Re-creates the back buffer and its depth surface with new parameters; default-pool
  // resources must have been released by the caller (as after a loss).
  virtual Result Reset(const PresentParameters& params) = 0;
  // The back buffer and its automatic depth surface at a new size (a render scale that
  // changes); unlike Reset every other object and its contents stay. The state is put back
  // to a new device's, as after Reset.
  virtual Result ResizeBackBuffer(uint32_t width, uint32_t height) = 0;
  // The parameters of the last creation or Reset.
  virtual const PresentParameters& GetPresentParameters() const = 0;
  // Brackets the drawing of a frame (bookkeeping only).
  virtual Result BeginScene() = 0;
  virtual Result EndScene() = 0;
  // Shows the back buffer (with the present interval); kErrDeviceLost when the device was lost.
  virtual Result Present() = 0;
  // Blocks until the GPU has finished everything submitted so far (the event-query wait).
  virtual void WaitForGpu() = 0;

  // ---- states ----------------------------------------------------------------------------

  virtual void SetRenderState(RenderState state, uint32_t value) = 0;
  virtual uint32_t GetRenderState(RenderState state) const = 0;
  // Texture-stage state of stage 0..7 (stages 0..3 drive the built-in program).
  virtual void SetTextureStageState(int stage, StageState state, uint32_t value) = 0;
  virtual uint32_t GetTextureStageState(int stage, StageState state) const = 0;
  // Sampler state of stage 0..15 (= texture unit of programs).
  virtual void SetSamplerState(int stage, SamplerState state, uint32_t value) = 0;
  virtual uint32_t GetSamplerState(int stage, SamplerState state) const = 0;
  virtual void SetTransform(TransformType type, const math::Matrix& m) = 0;
  virtual const math::Matrix& GetTransform(TransformType type) const = 0;
  virtual void SetViewport(const Viewport& vp) = 0;
  virtual const Viewport& GetViewport() const = 0;
  // The scissor rectangle (in target pixels) used while ScissorTestEnable is on. Setting
  // target 0 resets it to the whole target, as it does the viewport.
  virtual void SetScissorRect(const Rect& r) = 0;
  virtual Rect GetScissorRect() const = 0;
  // Fixed-function lights and materials: recorded only (lighting is always off).
  virtual void LightEnable(int index, bool enable) = 0;
  virtual void SetMaterial(const Material& m) = 0;

  // ---- textures and surfaces -------------------------------------------------------------

  // Creates a texture; on failure *out stays null and the error is returned.
  virtual Result CreateTexture(const TextureDesc& desc, TextureHandle* out) = 0;
  // Frees a texture (null is ignored); its surface handle becomes invalid.
  virtual void DestroyTexture(TextureHandle tex) = 0;
  // The description the texture was created with (levels resolved to the real count); all
  // sizes 0 for a handle that names no live texture (null, or destroyed).
  virtual TextureDesc GetTextureDesc(TextureHandle tex) const = 0;
  // CPU access to one level (A8R8G8B8: B, G, R, A bytes per pixel; rows top first).
  virtual Result LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t flags) = 0;
  // Uploads what was written since LockRect.
  virtual Result UnlockRect(TextureHandle tex, uint32_t level) = 0;
  // Rebuilds levels 1.. from level 0.
  virtual void GenerateMipSubLevels(TextureHandle tex) = 0;
  // Level 0 of a texture as a surface (no ownership: valid as long as the texture).
  virtual SurfaceHandle GetSurfaceLevel(TextureHandle tex) = 0;
  // A depth-stencil surface of its own (D24S8 or D24X8).
  virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                           SurfaceHandle* out) = 0;
  // Frees a surface made by CreateDepthStencilSurface (others are ignored).
  virtual void DestroySurface(SurfaceHandle s) = 0;
  // The back buffer (a colour surface of the present parameters' size).
  virtual SurfaceHandle GetBackBuffer() = 0;
  // Size of a surface (0, 0 for null or unknown).
  virtual void GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const = 0;
  // Reads a colour surface: 4 floats per pixel (R, G, B, A), rows top first.
  virtual Result ReadSurface(SurfaceHandle s, std::vector<float>* rgba) = 0;
  // Reads a colour surface as 8-bit R, G, B, A bytes, rows top first (screenshots).
  virtual Result ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) = 0;
  // Starts copying a colour surface for the CPU without waiting for the GPU (the capture's
  // read-back, a few frames in flight), stretched with linear filtering to width x height
  // when the surface has another size. *ticket names the copy for FinishReadBack.
  virtual Result StartReadBack(SurfaceHandle s, uint32_t width, uint32_t height, uint32_t* ticket) = 0;
  // Waits for the copy and hands over its R, G, B, A bytes, rows top first; the ticket is
  // used up. Copies may be finished in any order.
  virtual Result FinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) = 0;

  // ---- image textures (device_image_texture.cpp) ---------------------------------------

  // What CreateImageTexture makes besides plain uncompressed textures (none by default).
  virtual ImageTextureCaps GetImageTextureCaps() const;
  // A managed texture with all its data: `levels` holds desc.levels entries per face. The
  // default makes plain uncompressed textures through CreateTexture and LockRect.
  virtual Result CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, TextureHandle* out);

  // ---- targets ---------------------------------------------------------------------------

  // Binds a colour target at index 0..3 (null unbinds; index 0 cannot be null). Index 0 also
  // resets the viewport to the whole surface.
  virtual Result SetRenderTarget(int index, SurfaceHandle s) = 0;
  virtual SurfaceHandle GetRenderTarget(int index) const = 0;
  // Binds the depth-stencil surface (null = none).
  virtual Result SetDepthStencilSurface(SurfaceHandle s) = 0;
  virtual SurfaceHandle GetDepthStencilSurface() const = 0;
  // Clears the bound targets inside the viewport (rects: 0 = whole viewport).
  virtual Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                       uint32_t stencil) = 0;
  // Fills a colour surface (or rect of it; null = all) with a colour, ignoring the viewport.
  virtual Result ColorFill(SurfaceHandle s, const Rect* rect, Color color) = 0;

  // ---- geometry --------------------------------------------------------------------------

  virtual Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBufferHandle* out) = 0;
  virtual void DestroyVertexBuffer(VertexBufferHandle vb) = 0;
  // Pointer to `bytes` bytes at `offset` (bytes 0 = to the end); valid until UnlockVertexBuffer.
  virtual Result LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data,
                                  uint32_t flags) = 0;
  virtual Result UnlockVertexBuffer(VertexBufferHandle vb) = 0;
  virtual Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, IndexFormat format, Pool pool,
                                   IndexBufferHandle* out) = 0;
  virtual void DestroyIndexBuffer(IndexBufferHandle ib) = 0;
  virtual Result LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data,
                                 uint32_t flags) = 0;
  virtual Result UnlockIndexBuffer(IndexBufferHandle ib) = 0;
  virtual Result CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) = 0;
  virtual void DestroyVertexDeclaration(VertexDeclHandle decl) = 0;
  virtual const std::vector<VertexElement>& GetDeclarationElements(VertexDeclHandle decl) const = 0;
  // Selects a declaration (replaces any FVF).
  virtual void SetVertexDeclaration(VertexDeclHandle decl) = 0;
  // Selects the declaration an FVF describes (replaces any declaration).
  virtual void SetFVF(uint32_t fvf) = 0;
  virtual Result SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) = 0;
  // kStreamIndexedData | n on stream 0 draws n instances; kStreamInstanceData | 1 on a stream
  // steps it once per instance; 1 restores normal drawing.
  virtual Result SetStreamSourceFreq(int stream, uint32_t setting) = 0;
  virtual Result SetIndices(IndexBufferHandle ib) = 0;
  // Draws from the bound streams.
  virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
  // Draws indexed from the bound streams and index buffer.
  virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                      uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) = 0;
  // Draws vertices from user memory through stream 0 (stream 0's binding is cleared afterwards).
  virtual Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                 uint32_t stride) = 0;
  // Indexed draw from user memory (indices 16 or 32 bits).
  virtual Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                        uint32_t primitiveCount, const void* indices, IndexFormat format,
                                        const void* vertices, uint32_t stride) = 0;

  // ---- texture binding and programs ------------------------------------------------------

  // Binds a texture to stage 0..15 (null unbinds).
  virtual Result SetTexture(int stage, TextureHandle tex) = 0;
  virtual TextureHandle GetTexture(int stage) const = 0;
  // Compiles and links; on failure returns null and, if errorLog is given, the log.
  virtual ProgramHandle CreateProgram(const ProgramDesc& desc, std::string* errorLog) = 0;
  virtual void DestroyProgram(ProgramHandle program) = 0;
  // Draws use this program; null = the built-in fixed-function program.
  virtual void SetProgram(ProgramHandle program) = 0;
  virtual ProgramHandle GetProgram() const = 0;
  // Copies `size` bytes into the std140 uniform block at `binding` (0 vertex globals,
  // 1 fragment globals); the data is used by the following draws until set again.
  virtual void SetUniformBlock(int binding, const void* data, size_t size) = 0;

  // ---- statistics ------------------------------------------------------------------------

  // What reached the driver since the last Present (shadow-cache effectiveness).
  struct FrameCounters {
    uint32_t draws = 0;
    uint32_t stateChanges = 0;    // states that differed from what the back end had
    uint32_t textureBinds = 0;
    uint32_t programBinds = 0;
    uint32_t uniformUploads = 0;
    uint32_t framebufferBinds = 0;
  };
  virtual FrameCounters GetFrameCounters() const = 0;
};

// Limits shared by every implementation.
constexpr int kMaxRenderTargets = 4;
constexpr int kMaxTextureStages = 8;
constexpr int kMaxSamplers = 16;
constexpr int kMaxStreams = 4;

}  // namespace gfx
