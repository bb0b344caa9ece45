// platform/gfx/device_front_end: what every device does the same way, whatever draws.
//
// The front end takes every call of the Device interface: it checks the arguments (a refused
// call returns kErrInvalidCall and logs one "D3D ERROR" line), keeps the resource records and
// the requested state, owns the CPU memory that locks hand out, and counts what reaches the
// back end. At a draw it compares the requested state with what the back end last applied and
// hands over only the groups that differ, so a repeated state costs nothing below it.
//
// A back end (GlDevice, RecordingDevice) implements the protected Do* operations; they are
// called only with arguments the front end has accepted.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/device_state.h"

namespace gfx {

// Largest user-memory draws (DrawPrimitiveUP and DrawIndexedPrimitiveUP).
constexpr uint32_t kMaxUserVertexBytes = 4u << 20;
constexpr uint32_t kMaxUserIndexBytes = 1u << 20;

// Which groups of state a flush hands to the back end.
struct DirtyState {
  bool targets = false;       // colour targets or depth surface
  bool viewport = false;
  bool renderStates = false;  // any render state
  bool scissor = false;       // the scissor rectangle
  bool stages = false;        // any texture-stage state
  uint32_t samplers = 0;      // bit per sampler stage whose states changed
  uint32_t textures = 0;      // bit per stage whose texture changed
  bool program = false;
  bool transforms = false;
  bool vertexInput = false;   // declaration, streams or indices
  bool Any() const {
    return targets || viewport || renderStates || scissor || stages || samplers || textures || program ||
           transforms || vertexInput;
  }
};

// One draw as the back end receives it (already checked).
struct DrawCall {
  enum Kind { Arrays, Indexed, UserArrays, UserIndexed } kind = Arrays;
  PrimitiveType type = PrimitiveType::TriangleList;
  uint32_t primitives = 0;
  uint32_t vertices = 0;        // vertices or indices the primitives use
  uint32_t startVertex = 0;     // Arrays
  int32_t baseVertex = 0;       // Indexed
  uint32_t startIndex = 0;      // Indexed
  uint32_t instances = 1;       // Indexed with stream-frequency instancing
  uint32_t instanceStreams = 0; // bit per stream stepped once per instance
  const void* userVertices = nullptr;  // User*
  uint32_t userVertexBytes = 0;
  uint32_t stride = 0;
  const void* userIndices = nullptr;   // UserIndexed
  IndexFormat indexFormat = IndexFormat::Index16;
};

class DeviceFrontEnd : public Device {
 public:
  ~DeviceFrontEnd() override;

  Result TestCooperativeLevel() override;
  Result Reset(const PresentParameters& params) override;
  Result ResizeBackBuffer(uint32_t width, uint32_t height) override;
  const PresentParameters& GetPresentParameters() const override { return params_; }
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  void WaitForGpu() override;

  void SetRenderState(RenderState state, uint32_t value) override;
  uint32_t GetRenderState(RenderState state) const override { return state_.RenderStateValue(state); }
  void SetTextureStageState(int stage, StageState state, uint32_t value) override;
  uint32_t GetTextureStageState(int stage, StageState state) const override;
  void SetSamplerState(int stage, SamplerState state, uint32_t value) override;
  uint32_t GetSamplerState(int stage, SamplerState state) const override;
  void SetTransform(TransformType type, const math::Matrix& m) override;
  const math::Matrix& GetTransform(TransformType type) const override { return state_.Transform(type); }
  void SetViewport(const Viewport& vp) override;
  const Viewport& GetViewport() const override { return state_.viewport; }
  void SetScissorRect(const Rect& r) override;
  Rect GetScissorRect() const override { return state_.scissor; }
  void LightEnable(int index, bool enable) override;
  void SetMaterial(const Material& m) override;

  Result CreateTexture(const TextureDesc& desc, TextureHandle* out) override;
  void DestroyTexture(TextureHandle tex) override;
  TextureDesc GetTextureDesc(TextureHandle tex) const override;
  Result LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t flags) override;
  Result UnlockRect(TextureHandle tex, uint32_t level) override;
  void GenerateMipSubLevels(TextureHandle tex) override;
  SurfaceHandle GetSurfaceLevel(TextureHandle tex) override;
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, SurfaceHandle* out) override;
  void DestroySurface(SurfaceHandle s) override;
  SurfaceHandle GetBackBuffer() override { return backBuffer_; }
  void GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const override;
  Result ReadSurface(SurfaceHandle s, std::vector<float>* rgba) override;
  Result ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) override;
  // device_read_back.cpp
  Result StartReadBack(SurfaceHandle s, uint32_t width, uint32_t height, uint32_t* ticket) override;
  Result FinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) override;
  ImageTextureCaps GetImageTextureCaps() const override { return DoImageTextureCaps(); }
  Result CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, TextureHandle* out) override;

  Result SetRenderTarget(int index, SurfaceHandle s) override;
  SurfaceHandle GetRenderTarget(int index) const override;
  Result SetDepthStencilSurface(SurfaceHandle s) override;
  SurfaceHandle GetDepthStencilSurface() const override { return state_.depth; }
  Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
               uint32_t stencil) override;
  Result ColorFill(SurfaceHandle s, const Rect* rect, Color color) override;

  Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBufferHandle* out) override;
  void DestroyVertexBuffer(VertexBufferHandle vb) override;
  Result LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data,
                          uint32_t flags) override;
  Result UnlockVertexBuffer(VertexBufferHandle vb) override;
  Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, IndexFormat format, Pool pool,
                           IndexBufferHandle* out) override;
  void DestroyIndexBuffer(IndexBufferHandle ib) override;
  Result LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data,
                         uint32_t flags) override;
  Result UnlockIndexBuffer(IndexBufferHandle ib) override;
  Result CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) override;
  void DestroyVertexDeclaration(VertexDeclHandle decl) override;
  const std::vector<VertexElement>& GetDeclarationElements(VertexDeclHandle decl) const override;
  void SetVertexDeclaration(VertexDeclHandle decl) override;
  void SetFVF(uint32_t fvf) override;
  Result SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) override;
  Result SetStreamSourceFreq(int stream, uint32_t setting) override;
  Result SetIndices(IndexBufferHandle ib) override;
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                              uint32_t startIndex, uint32_t primitiveCount) override;
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                         uint32_t stride) override;
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                uint32_t primitiveCount, const void* indices, IndexFormat format,
                                const void* vertices, uint32_t stride) override;

  Result SetTexture(int stage, TextureHandle tex) override;
  TextureHandle GetTexture(int stage) const override;
  ProgramHandle CreateProgram(const ProgramDesc& desc, std::string* errorLog) override;
  void DestroyProgram(ProgramHandle program) override;
  void SetProgram(ProgramHandle program) override;
  ProgramHandle GetProgram() const override { return state_.program; }
  void SetUniformBlock(int binding, const void* data, size_t size) override;

  FrameCounters GetFrameCounters() const override { return counters_; }

  // Largest texture side the device accepts.
  uint32_t MaxTextureSize() const { return maxTextureSize_; }

 protected:
  enum class SurfaceKind { Texture, Depth, BackBuffer, AutoDepth };
  struct SurfaceRec {
    SurfaceKind kind = SurfaceKind::Texture;
    uint32_t texture = 0;  // owning texture (Texture kind)
    uint32_t width = 0, height = 0;
    Format format = Format::Unknown;
  };
  struct TextureRec {
    TextureDesc desc;  // levels resolved
    uint32_t surface = 0;
    std::vector<std::vector<uint8_t>> memory;  // per level, made on the first lock
    std::vector<bool> locked;
  };
  struct BufferRec {
    std::vector<uint8_t> bytes;  // the CPU copy locks hand out
    IndexFormat format = IndexFormat::Index16;
    uint32_t lockOffset = 0, lockBytes = 0;
    bool locked = false, discard = false;
  };

  explicit DeviceFrontEnd(const PresentParameters& params);

  // Makes the records of the back buffer and the automatic depth surface and puts the state
  // to a new device's; the back end must have created their storage (DoMakeBackBuffer).
  Result MakeBackBuffer();

  // ---- the back end ----------------------------------------------------------------------

  // Storage of the back buffer and automatic depth surface at params_ (ids already chosen).
  virtual Result DoMakeBackBuffer(uint32_t backBuffer, uint32_t autoDepth) = 0;
  virtual void DoReleaseBackBuffer(uint32_t backBuffer, uint32_t autoDepth) = 0;
  virtual Result DoPresent() = 0;
  virtual void DoWaitForGpu() = 0;
  virtual Result DoCreateTexture(uint32_t id, const TextureDesc& desc) = 0;
  // Cube maps, volumes and block-compressed images (devices that have them); *levelCount
  // is the number of levels the texture got. The default has none of them.
  virtual ImageTextureCaps DoImageTextureCaps() const { return Device::GetImageTextureCaps(); }
  virtual Result DoCreateImageTexture(uint32_t, const ImageTextureDesc&, const ImageLevel*, uint32_t* levelCount,
                                      std::string* why) {
    *levelCount = 0;
    *why = "this device has no cube, volume or compressed textures";
    return kErrNotAvailable;
  }
  virtual void DoDestroyTexture(uint32_t id) = 0;
  // Uploads level `level` from `data` (rows top first, tightly packed).
  virtual void DoUploadTexture(uint32_t id, uint32_t level, uint32_t width, uint32_t height, const void* data) = 0;
  virtual void DoGenerateMips(uint32_t id) = 0;
  virtual Result DoCreateDepthSurface(uint32_t id, uint32_t width, uint32_t height) = 0;
  virtual void DoDestroyDepthSurface(uint32_t id) = 0;
  virtual void DoReadSurface(uint32_t id, std::vector<float>* rgba) = 0;
  virtual void DoReadSurface8(uint32_t id, std::vector<uint8_t>* rgba) = 0;
  // Asynchronous read-back of a checked colour surface (size sourceW x sourceH) into
  // ticket's copy at width x height. The default reads at once and cannot stretch.
  virtual Result DoStartReadBack(uint32_t id, uint32_t sourceW, uint32_t sourceH, uint32_t width, uint32_t height,
                                 uint32_t ticket);
  virtual Result DoFinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba);
  virtual void DoCreateBuffer(bool index, uint32_t id, uint32_t bytes) = 0;
  virtual void DoDestroyBuffer(bool index, uint32_t id) = 0;
  virtual void DoUploadBuffer(bool index, uint32_t id, uint32_t offset, uint32_t bytes, const void* data,
                              bool discard) = 0;
  // Compiles a program; false with the log when it does not build.
  virtual bool DoCreateProgram(uint32_t id, const ProgramDesc& desc, std::string* log) = 0;
  virtual void DoDestroyProgram(uint32_t id) = 0;
  virtual void DoUniformBlock(int binding, const void* data, size_t size) = 0;
  // Brings the back end to `state_` for the groups in `dirty` (flushed_ holds what it had).
  virtual void DoApply(const DirtyState& dirty) = 0;
  // Clears the given boxes of the bound targets (targets already applied).
  virtual void DoClear(const std::vector<Rect>& boxes, uint32_t flags, Color color, float z, uint32_t stencil) = 0;
  virtual void DoColorFill(uint32_t surface, const Rect& r, Color color) = 0;
  virtual void DoDraw(const DrawCall& call) = 0;

  // ---- for back ends ---------------------------------------------------------------------

  // Logs a refused call as "D3D ERROR <result> msg:<op> id:<detail>" and returns kErrInvalidCall.
  Result Refuse(const char* op, const std::string& detail) const;
  const SurfaceRec* FindSurface(SurfaceHandle s) const;
  const TextureRec* FindTexture(uint32_t id) const;
  // The declaration draws use now (from SetFVF or SetVertexDeclaration); null when none.
  const std::vector<VertexElement>* CurrentElements() const;
  // Declaration id the current elements are stored under (FVF declarations get ids too).
  uint32_t CurrentDeclId() const;

  PresentParameters params_;
  DeviceState state_;    // what callers asked for
  DeviceState flushed_;  // what the back end has
  FrameCounters counters_;
  uint32_t maxTextureSize_ = 8192;
  SurfaceHandle backBuffer_, autoDepth_;
  std::unordered_map<uint32_t, SurfaceRec> surfaces_;
  std::unordered_map<uint32_t, TextureRec> textures_;
  std::unordered_map<uint32_t, BufferRec> vertexBuffers_;
  std::unordered_map<uint32_t, BufferRec> indexBuffers_;
  std::unordered_map<uint32_t, std::vector<VertexElement>> decls_;
  std::unordered_map<uint32_t, uint32_t> fvfDecls_;  // fvf -> declaration id
  std::unordered_map<uint32_t, bool> programs_;

 private:
  uint32_t NewId() { return nextId_++; }
  // Applies pending state (for a draw: everything; for a clear: targets only).
  void Flush(bool forDraw);
  Result PrepareDraw(const char* op, DrawCall* call);
  Result LockBuffer(std::unordered_map<uint32_t, BufferRec>& map, const char* op, uint32_t id, uint32_t offset,
                    uint32_t bytes, void** data, uint32_t flags);
  Result UnlockBuffer(std::unordered_map<uint32_t, BufferRec>& map, bool index, const char* op, uint32_t id);
  void ResetScissorTo(SurfaceHandle s);

  DirtyState dirty_;
  uint32_t nextId_ = 1;
  uint32_t nextReadBack_ = 1;
  // Copies the default read-back made at once, by ticket.
  std::unordered_map<uint32_t, std::vector<uint8_t>> readBacks_;
};

}  // namespace gfx
