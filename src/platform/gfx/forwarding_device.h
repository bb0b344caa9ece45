// platform/gfx/forwarding_device: a device that hands every call to another device.
//
// A base for devices that change one behaviour of a real or recording device and keep the
// rest: a test device whose BeginScene fails, a counter of draw calls around the GL device.
// Derive, override what differs, and call ForwardingDevice's version for the rest.
#pragma once

#include "platform/gfx/device.h"

namespace gfx {

// Passes each device call to inner_ with its arguments unchanged and returns what that device
// answers. The pointer is the only state here: settings, handles and results are the inner
// device's, so a handle obtained through the wrapper names the same object when used on inner_
// directly. Calls travel one way, so an override sees what callers ask of the wrapper but not what
// the inner device calls on itself. Destroying the wrapper leaves the inner device alone, and the
// methods dereference inner_ unchecked, so it must not be null.
class ForwardingDevice : public Device {
 public:
  // `inner` must outlive this device.
  explicit ForwardingDevice(Device* inner) : inner_(inner) {}
  // Calls made through this pointer skip the overrides of a derived class: with a draw counter, a
  // draw sent to Inner() is not counted.
  Device* Inner() const { return inner_; }

  Result TestCooperativeLevel() override { return inner_->TestCooperativeLevel(); }
  // Reset and ResizeBackBuffer are forwarded separately, so a derived class that tracks the back
  // buffer's size has to override both.
  Result Reset(const PresentParameters& params) override { return inner_->Reset(params); }
  Result ResizeBackBuffer(uint32_t width, uint32_t height) override { return inner_->ResizeBackBuffer(width, height); }
  // The reference is the one the inner device hands out. An override that reports changed
  // parameters has to keep them in a member, since a reference to a local copy would dangle.
  const PresentParameters& GetPresentParameters() const override { return inner_->GetPresentParameters(); }
  // An override that returns a failure without calling the base leaves the inner device without a
  // begun scene, while EndScene still reaches it unless that is overridden too.
  Result BeginScene() override { return inner_->BeginScene(); }
  Result EndScene() override { return inner_->EndScene(); }
  Result Present() override { return inner_->Present(); }
  void WaitForGpu() override { inner_->WaitForGpu(); }
  void SetRenderState(RenderState state, uint32_t value) override { inner_->SetRenderState(state, value); }
  uint32_t GetRenderState(RenderState state) const override { return inner_->GetRenderState(state); }
  void SetTextureStageState(int stage, StageState state, uint32_t value) override { inner_->SetTextureStageState(stage, state, value); }
  uint32_t GetTextureStageState(int stage, StageState state) const override { return inner_->GetTextureStageState(stage, state); }
  void SetSamplerState(int stage, SamplerState state, uint32_t value) override { inner_->SetSamplerState(stage, state, value); }
  uint32_t GetSamplerState(int stage, SamplerState state) const override { return inner_->GetSamplerState(stage, state); }
  void SetTransform(TransformType type, const math::Matrix& m) override { inner_->SetTransform(type, m); }
  const math::Matrix& GetTransform(TransformType type) const override { return inner_->GetTransform(type); }
  void SetViewport(const Viewport& vp) override { inner_->SetViewport(vp); }
  const Viewport& GetViewport() const override { return inner_->GetViewport(); }
  void SetScissorRect(const Rect& r) override { inner_->SetScissorRect(r); }
  Rect GetScissorRect() const override { return inner_->GetScissorRect(); }
  void LightEnable(int index, bool enable) override { inner_->LightEnable(index, enable); }
  void SetMaterial(const Material& m) override { inner_->SetMaterial(m); }
  Result CreateTexture(const TextureDesc& desc, TextureHandle* out) override { return inner_->CreateTexture(desc, out); }
  void DestroyTexture(TextureHandle tex) override { inner_->DestroyTexture(tex); }
  TextureDesc GetTextureDesc(TextureHandle tex) const override { return inner_->GetTextureDesc(tex); }
  // The caller gets the inner device's LockedRect and uses the memory without passing through this
  // class. An override that wants to see written pixels has to remember the rectangle here and
  // look at it in UnlockRect before forwarding that call.
  Result LockRect(TextureHandle tex, uint32_t level, LockedRect* out, uint32_t flags) override { return inner_->LockRect(tex, level, out, flags); }
  Result UnlockRect(TextureHandle tex, uint32_t level) override { return inner_->UnlockRect(tex, level); }
  void GenerateMipSubLevels(TextureHandle tex) override { inner_->GenerateMipSubLevels(tex); }
  SurfaceHandle GetSurfaceLevel(TextureHandle tex) override { return inner_->GetSurfaceLevel(tex); }
  Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, SurfaceHandle* out) override { return inner_->CreateDepthStencilSurface(width, height, format, out); }
  void DestroySurface(SurfaceHandle s) override { inner_->DestroySurface(s); }
  SurfaceHandle GetBackBuffer() override { return inner_->GetBackBuffer(); }
  void GetSurfaceSize(SurfaceHandle s, uint32_t* width, uint32_t* height) const override { inner_->GetSurfaceSize(s, width, height); }
  Result ReadSurface(SurfaceHandle s, std::vector<float>* rgba) override { return inner_->ReadSurface(s, rgba); }
  // A test device that substitutes its own pixels has to override ReadSurface, this one and
  // FinishReadBack, as none of them is routed through another here.
  Result ReadSurface8(SurfaceHandle s, std::vector<uint8_t>* rgba) override { return inner_->ReadSurface8(s, rgba); }
  // The ticket comes from the inner device and goes back to it unchanged in FinishReadBack. An
  // override that makes up its own tickets must also override FinishReadBack and keep them apart
  // from the inner device's numbers.
  Result StartReadBack(SurfaceHandle s, uint32_t width, uint32_t height, uint32_t* ticket) override {
    return inner_->StartReadBack(s, width, height, ticket);
  }
  Result FinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) override {
    return inner_->FinishReadBack(ticket, rgba);
  }
  ImageTextureCaps GetImageTextureCaps() const override { return inner_->GetImageTextureCaps(); }
  Result CreateImageTexture(const ImageTextureDesc& desc, const ImageLevel* levels, TextureHandle* out) override {
    return inner_->CreateImageTexture(desc, levels, out);
  }
  Result SetRenderTarget(int index, SurfaceHandle s) override { return inner_->SetRenderTarget(index, s); }
  SurfaceHandle GetRenderTarget(int index) const override { return inner_->GetRenderTarget(index); }
  Result SetDepthStencilSurface(SurfaceHandle s) override { return inner_->SetDepthStencilSurface(s); }
  SurfaceHandle GetDepthStencilSurface() const override { return inner_->GetDepthStencilSurface(); }
  Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil) override { return inner_->Clear(rectCount, rects, flags, color, z, stencil); }
  Result ColorFill(SurfaceHandle s, const Rect* rect, Color color) override { return inner_->ColorFill(s, rect, color); }
  Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, Pool pool, VertexBufferHandle* out) override { return inner_->CreateVertexBuffer(bytes, usage, pool, out); }
  void DestroyVertexBuffer(VertexBufferHandle vb) override { inner_->DestroyVertexBuffer(vb); }
  // As with LockRect, *data is the inner device's pointer. An override that inspects the written
  // range has to note offset and bytes here, because UnlockVertexBuffer is given the handle alone.
  Result LockVertexBuffer(VertexBufferHandle vb, uint32_t offset, uint32_t bytes, void** data, uint32_t flags) override { return inner_->LockVertexBuffer(vb, offset, bytes, data, flags); }
  Result UnlockVertexBuffer(VertexBufferHandle vb) override { return inner_->UnlockVertexBuffer(vb); }
  Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, IndexFormat format, Pool pool, IndexBufferHandle* out) override { return inner_->CreateIndexBuffer(bytes, usage, format, pool, out); }
  void DestroyIndexBuffer(IndexBufferHandle ib) override { inner_->DestroyIndexBuffer(ib); }
  Result LockIndexBuffer(IndexBufferHandle ib, uint32_t offset, uint32_t bytes, void** data, uint32_t flags) override { return inner_->LockIndexBuffer(ib, offset, bytes, data, flags); }
  Result UnlockIndexBuffer(IndexBufferHandle ib) override { return inner_->UnlockIndexBuffer(ib); }
  Result CreateVertexDeclaration(const std::vector<VertexElement>& elements, VertexDeclHandle* out) override { return inner_->CreateVertexDeclaration(elements, out); }
  void DestroyVertexDeclaration(VertexDeclHandle decl) override { inner_->DestroyVertexDeclaration(decl); }
  const std::vector<VertexElement>& GetDeclarationElements(VertexDeclHandle decl) const override { return inner_->GetDeclarationElements(decl); }
  void SetVertexDeclaration(VertexDeclHandle decl) override { inner_->SetVertexDeclaration(decl); }
  // Both this and SetVertexDeclaration choose the vertex layout, and neither calls the other here,
  // so a derived class that follows the current layout has to override both.
  void SetFVF(uint32_t fvf) override { inner_->SetFVF(fvf); }
  Result SetStreamSource(int stream, VertexBufferHandle vb, uint32_t offset, uint32_t stride) override { return inner_->SetStreamSource(stream, vb, offset, stride); }
  Result SetStreamSourceFreq(int stream, uint32_t setting) override { return inner_->SetStreamSourceFreq(stream, setting); }
  Result SetIndices(IndexBufferHandle ib) override { return inner_->SetIndices(ib); }
  // The four draw methods are forwarded independently. For a frame with two DrawPrimitive calls
  // and three DrawIndexedPrimitiveUP calls, a counter that overrides only this one reports 2
  // instead of 5.
  Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override { return inner_->DrawPrimitive(type, startVertex, primitiveCount); }
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) override { return inner_->DrawIndexedPrimitive(type, baseVertex, minIndex, numVertices, startIndex, primitiveCount); }
  Result DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override { return inner_->DrawPrimitiveUP(type, primitiveCount, vertices, stride); }
  Result DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount, const void* indices, IndexFormat format, const void* vertices, uint32_t stride) override { return inner_->DrawIndexedPrimitiveUP(type, minIndex, numVertices, primitiveCount, indices, format, vertices, stride); }
  Result SetTexture(int stage, TextureHandle tex) override { return inner_->SetTexture(stage, tex); }
  TextureHandle GetTexture(int stage) const override { return inner_->GetTexture(stage); }
  ProgramHandle CreateProgram(const ProgramDesc& desc, std::string* errorLog) override { return inner_->CreateProgram(desc, errorLog); }
  void DestroyProgram(ProgramHandle program) override { inner_->DestroyProgram(program); }
  void SetProgram(ProgramHandle program) override { inner_->SetProgram(program); }
  ProgramHandle GetProgram() const override { return inner_->GetProgram(); }
  void SetUniformBlock(int binding, const void* data, size_t size) override { inner_->SetUniformBlock(binding, data, size); }
  // These are the inner device's own counters. A draw that an override drops never reaches that
  // device and so cannot appear in them.
  FrameCounters GetFrameCounters() const override { return inner_->GetFrameCounters(); }

 protected:
  // Not owned. A derived class can call the inner device directly through it, which skips its own
  // overrides, while an unqualified call to a method goes to the override again. The constructor
  // sets it and nothing in this class changes it.
  Device* inner_;
};

}  // namespace gfx
