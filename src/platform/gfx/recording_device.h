// platform/gfx/recording_device: a device without a GPU that records every call.
//
// Tests of the renderer and of effects drive it like the real device and then assert on the
// recorded lines, e.g. "SetRenderState(CullMode, 1)" or "SetRenderTarget(1, t3)". Handles print
// as t<N> (texture, and its level-0 surface), d<N> (depth surface), v<N>, i<N>, decl<N>, p<N>,
// "backbuffer", "autodepth" and "null". It keeps the state (Get* answer what was set), real
// memory for locks, and can be told to lose the device or to fail a kind of call.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/device_state.h"

namespace gfx {

class RecordingDevice final : public Device {
 public:
  explicit RecordingDevice(const PresentParameters& params = DefaultParameters());
  ~RecordingDevice() override;

  // 640 x 480, immediate presents.
  static PresentParameters DefaultParameters();

  // ---- what the tests look at ----------------------------------------------------------

  // Every call, in order, as one line each.
  const std::vector<std::string>& Calls() const { return calls_; }
  // Adds a line of the caller's own, so other events can be ordered among the calls.
  void Note(std::string line) { calls_.push_back(std::move(line)); }
  // Forgets the recorded calls (state and resources stay).
  void ClearCalls() { calls_.clear(); }
  // The recorded lines that start with `prefix` (e.g. "SetRenderState").
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // Printable name of a handle, as used in the lines.
  std::string Name(TextureHandle t) const;
  std::string Name(SurfaceHandle s) const;
  // Live resources (created and not destroyed).
  int LiveTextures() const { return static_cast<int>(textures_.size()); }
  int LiveDepthSurfaces() const { return static_cast<int>(depthSurfaces_.size()); }
  // The bytes of the last SetUniformBlock at a binding.
  const std::vector<uint8_t>& UniformBlock(int binding) const;
  // Level 0 memory of a texture (what LockRect writes), for byte-order checks.
  const std::vector<uint8_t>* TextureMemory(TextureHandle t, uint32_t level = 0) const;

  // ---- scripted faults -----------------------------------------------------------------

  // The next Present answers kErrDeviceLost; TestCooperativeLevel then answers kErrDeviceLost
  // `lostPolls` times, then kErrDeviceNotReset until a Reset succeeds.
  void LoseDevice(int lostPolls);
  // The next `count` calls named `op` ("CreateTexture", "CreateDepthStencilSurface", "Reset",
  // "SetRenderTarget", ...) fail with `result`.
  void FailNext(const std::string& op, int count = 1, Result result = kErrOutOfVideoMemory);

  // ---- Device ----------------------------------------------------------------------------

  Result TestCooperativeLevel() override;
  Result Reset(const PresentParameters& params) override;
  const PresentParameters& GetPresentParameters() const override { return params_; }
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  void WaitForGpu() override;

  void SetRenderState(RenderState state, uint32_t value) override;
  uint32_t GetRenderState(RenderState state) const override { return state_.renderState(state); }
  void SetTextureStageState(int stage, StageState state, uint32_t value) override;
  uint32_t GetTextureStageState(int stage, StageState state) const override;
  void SetSamplerState(int stage, SamplerState state, uint32_t value) override;
  uint32_t GetSamplerState(int stage, SamplerState state) const override;
  void SetTransform(TransformType type, const math::Matrix& m) override;
  const math::Matrix& GetTransform(TransformType type) const override { return state_.transform(type); }
  void SetViewport(const Viewport& vp) override;
  const Viewport& GetViewport() const override { return state_.viewport; }
  void SetScissorRect(const Rect& r) override;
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
  SurfaceHandle GetBackBuffer() override;
  void GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const override;
  Result ReadSurface(SurfaceHandle s, std::vector<float>* rgba) override;
  Result ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) override;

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

 private:
  struct TextureRec {
    TextureDesc desc;
    std::vector<std::vector<uint8_t>> levels;
  };
  struct BufferRec {
    std::vector<uint8_t> bytes;
    IndexFormat format = IndexFormat::Index16;
  };
  struct SurfaceRec {
    enum Kind { Texture, Depth, BackBuffer, AutoDepth } kind = Texture;
    TextureHandle texture;
    uint32_t width = 0, height = 0;
  };

  void Record(std::string line);
  // True (and the result in *r) when a scripted failure for `op` is pending.
  bool Fails(const std::string& op, Result* r);
  void MakeBackBuffer();

  PresentParameters params_;
  DeviceState state_;
  std::vector<std::string> calls_;
  std::map<uint32_t, TextureRec> textures_;
  std::map<uint32_t, SurfaceRec> surfaces_;
  std::map<uint32_t, uint32_t> textureSurface_;  // texture id -> surface id
  std::map<uint32_t, bool> depthSurfaces_;
  std::map<uint32_t, BufferRec> vertexBuffers_;
  std::map<uint32_t, BufferRec> indexBuffers_;
  std::map<uint32_t, std::vector<VertexElement>> decls_;
  std::map<uint32_t, std::string> programs_;
  std::map<int, std::vector<uint8_t>> uniformBlocks_;
  struct Failure {
    int count;
    Result result;
  };
  std::map<std::string, Failure> failures_;
  SurfaceHandle backBuffer_;
  SurfaceHandle autoDepth_;
  uint32_t nextId_ = 1;
  bool lost_ = false;
  bool presentLoses_ = false;
  int lostPolls_ = 0;
  FrameCounters counters_;
};

}  // namespace gfx
