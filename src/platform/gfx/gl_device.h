// platform/gfx/gl_device: the device on OpenGL 4.5 core (libepoxy, SDL2 context).
//
// Every target, the back buffer included, is a texture attached to a cached framebuffer object;
// Present blits the back buffer to the window upside down (row 0 is the top everywhere else)
// and swaps. State calls only record into a DeviceState; a draw or clear compares it with a
// shadow of what GL has and sends only the differences.
#pragma once

#include <memory>
#include <string>

#include "platform/gfx/device.h"

namespace os {
class Window;
}

namespace gfx {

class GlDevice final : public Device {
 public:
  // Creates a GL 4.5 core context on the window, the back buffer and its depth surface at the
  // parameters' size (0 = the window's size). Null with a reason in *error when GL refuses.
  static std::unique_ptr<GlDevice> Create(os::Window& window, const PresentParameters& params,
                                          std::string* error);
  ~GlDevice() override;

  Result TestCooperativeLevel() override;
  Result Reset(const PresentParameters& params) override;
  const PresentParameters& GetPresentParameters() const override;
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  void WaitForGpu() override;

  void SetRenderState(RenderState state, uint32_t value) override;
  uint32_t GetRenderState(RenderState state) const override;
  void SetTextureStageState(int stage, StageState state, uint32_t value) override;
  uint32_t GetTextureStageState(int stage, StageState state) const override;
  void SetSamplerState(int stage, SamplerState state, uint32_t value) override;
  uint32_t GetSamplerState(int stage, SamplerState state) const override;
  void SetTransform(TransformType type, const math::Matrix& m) override;
  const math::Matrix& GetTransform(TransformType type) const override;
  void SetViewport(const Viewport& vp) override;
  const Viewport& GetViewport() const override;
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
  ImageTextureCaps GetImageTextureCaps() const override;
  Result CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, TextureHandle* out) override;

  Result SetRenderTarget(int index, SurfaceHandle s) override;
  SurfaceHandle GetRenderTarget(int index) const override;
  Result SetDepthStencilSurface(SurfaceHandle s) override;
  SurfaceHandle GetDepthStencilSurface() const override;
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
  ProgramHandle GetProgram() const override;
  void SetUniformBlock(int binding, const void* data, size_t size) override;

  FrameCounters GetFrameCounters() const override;

  // The GL name of a texture (benchmarks compare against plain GL with it).
  uint32_t GlTextureName(TextureHandle tex) const;
  // Makes the device's context current again (after other GL code used the window).
  void MakeCurrent();

  struct Impl;

 private:
  explicit GlDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
