// platform/gfx/recording_device: a device without a GPU that records every call.
//
// Tests of the renderer and of effects drive it like the real device and then assert on the
// recorded lines, e.g. "SetRenderState(CullMode, 1)" or "SetRenderTarget(1, t3)". Handles print
// as t<N> (texture, and its level-0 surface), d<N> (depth surface), v<N>, i<N>, decl<N>, p<N>,
// "backbuffer", "autodepth" and "null". It keeps the state (Get* answer what was set), real
// memory for locks, and can be told to lose the device or to fail a kind of call.
//
// It shares the front end of the real device: it refuses what GlDevice refuses (the failed call
// is recorded with " -> <result>") and its counters count what GlDevice's count.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/device_front_end.h"

namespace gfx {

class RecordingDevice final : public DeviceFrontEnd {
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
  int LiveDepthSurfaces() const;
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

  // ---- Device (each call is recorded, then handled by the front end) ----------------------

  Result TestCooperativeLevel() override;
  Result Reset(const PresentParameters& params) override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  void WaitForGpu() override;

  void SetRenderState(RenderState state, uint32_t value) override;
  void SetTextureStageState(int stage, StageState state, uint32_t value) override;
  void SetSamplerState(int stage, SamplerState state, uint32_t value) override;
  void SetTransform(TransformType type, const math::Matrix& m) override;
  void SetViewport(const Viewport& vp) override;
  void SetScissorRect(const Rect& r) override;
  void LightEnable(int index, bool enable) override;
  void SetMaterial(const Material& m) override;

  Result CreateTexture(const TextureDesc& desc, TextureHandle* out) override;
  void DestroyTexture(TextureHandle tex) override;
  Result LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t flags) override;
  Result UnlockRect(TextureHandle tex, uint32_t level) override;
  void GenerateMipSubLevels(TextureHandle tex) override;
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, SurfaceHandle* out) override;
  void DestroySurface(SurfaceHandle s) override;

  Result SetRenderTarget(int index, SurfaceHandle s) override;
  Result SetDepthStencilSurface(SurfaceHandle s) override;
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
  ProgramHandle CreateProgram(const ProgramDesc& desc, std::string* errorLog) override;
  void DestroyProgram(ProgramHandle program) override;
  void SetProgram(ProgramHandle program) override;
  void SetUniformBlock(int binding, const void* data, size_t size) override;

 protected:
  // No GPU: storage is the front end's CPU memory; reads give zeros.
  Result DoMakeBackBuffer(uint32_t, uint32_t) override { return kOk; }
  void DoReleaseBackBuffer(uint32_t, uint32_t) override {}
  Result DoPresent() override;
  void DoWaitForGpu() override {}
  Result DoCreateTexture(uint32_t, const TextureDesc&) override;
  void DoDestroyTexture(uint32_t) override {}
  void DoUploadTexture(uint32_t, uint32_t, uint32_t, uint32_t, const void*) override {}
  void DoGenerateMips(uint32_t) override {}
  Result DoCreateDepthSurface(uint32_t, uint32_t, uint32_t) override;
  void DoDestroyDepthSurface(uint32_t) override {}
  void DoReadSurface(uint32_t, std::vector<float>*) override {}
  void DoReadSurface8(uint32_t, std::vector<uint8_t>*) override {}
  void DoCreateBuffer(bool, uint32_t, uint32_t) override {}
  void DoDestroyBuffer(bool, uint32_t) override {}
  void DoUploadBuffer(bool, uint32_t, uint32_t, uint32_t, const void*, bool) override {}
  bool DoCreateProgram(uint32_t id, const ProgramDesc& desc, std::string* log) override;
  void DoDestroyProgram(uint32_t) override {}
  void DoUniformBlock(int binding, const void* data, size_t size) override;
  void DoApply(const DirtyState&) override {}
  void DoClear(const std::vector<Rect>&, uint32_t, Color, float, uint32_t) override {}
  void DoColorFill(uint32_t, const Rect&, Color) override {}
  void DoDraw(const DrawCall&) override {}

 private:
  void Record(std::string line);
  // True (and the result in *r) when a scripted failure for `op` is pending.
  bool Fails(const std::string& op, Result* r);
  std::string Outcome(Result r) const { return Failed(r) ? " -> " + std::to_string(r) : std::string(); }

  std::vector<std::string> calls_;
  std::map<int, std::vector<uint8_t>> uniformBlocks_;
  std::map<uint32_t, std::string> programNames_;
  struct Failure {
    int count;
    Result result;
  };
  std::map<std::string, Failure> failures_;
  bool lost_ = false;
  bool presentLoses_ = false;
  int lostPolls_ = 0;
};

}  // namespace gfx
