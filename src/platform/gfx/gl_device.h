// platform/gfx/gl_device: the device on OpenGL 4.5 core (libepoxy; the context comes from
// gl_context).
//
// Every target, the back buffer included, is a texture attached to a cached framebuffer object;
// Present blits the back buffer to the window upside down (row 0 is the top everywhere else)
// and swaps. The shared front end checks and records every call; at a draw this back end gets
// the groups of state that changed and sends GL only what differs from its own shadow of GL.
// The files: gl_device.cpp (creation, back buffer, present), gl_resources.cpp (textures,
// surfaces, buffers, programs), gl_draw.cpp (state application, clears and draws),
// gl_read_back.cpp (copies of surfaces read back without waiting), gl_tables (format and state
// translation), gl_fixed_function (the built-in program). Everything the device keeps of GL is
// in Impl (gl_device_impl.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device_factory.h"
#include "platform/gfx/device_front_end.h"

namespace os {
class Window;
}

namespace gfx {

// The built-in program's stage set-up: per stage the colour and then (after all stages) the
// alpha operation with its three arguments, then the bits of the stages reading coordinate set
// 1, writing TEMP and having a texture bound (the layout is checked in gl_device_impl.h).
using FixedStageKey = std::array<int, 35>;

class GlDevice final : public DeviceFrontEnd {
 public:
  // Creates a GL 4.5 core context on the window, the back buffer and its depth surface at the
  // parameters' size (0 = the window's size). Null with a reason in *error when GL refuses.
  static std::unique_ptr<GlDevice> Create(os::Window& window, const PresentParameters& params,
                                          std::string* error, const DeviceOptions& options = {});
  ~GlDevice() override;

  // The GL name of a texture (benchmarks compare against plain GL with it).
  uint32_t GlTextureName(TextureHandle tex) const;
  // Makes the device's context current again (after other GL code used the window).
  void MakeCurrent();
  // GL state calls made since the last Present (what the shadow let through).
  uint32_t GlStateCalls() const;

  struct Impl;

 protected:
  Result DoMakeBackBuffer(uint32_t backBuffer, uint32_t autoDepth) override;
  void DoReleaseBackBuffer(uint32_t backBuffer, uint32_t autoDepth) override;
  Result DoPresent() override;
  void DoWaitForGpu() override;
  Result DoCreateTexture(uint32_t id, const TextureDesc& desc) override;
  ImageTextureCaps DoImageTextureCaps() const override;
  Result DoCreateImageTexture(uint32_t id, const ImageTextureDesc& desc, const ImageLevel* levels, uint32_t* levelCount,
                              std::string* why) override;
  void DoDestroyTexture(uint32_t id) override;
  void DoUploadTexture(uint32_t id, uint32_t level, uint32_t width, uint32_t height, const void* data) override;
  void DoGenerateMips(uint32_t id) override;
  Result DoCreateDepthSurface(uint32_t id, uint32_t width, uint32_t height) override;
  void DoDestroyDepthSurface(uint32_t id) override;
  void DoReadSurface(uint32_t id, std::vector<float>* rgba) override;
  void DoReadSurface8(uint32_t id, std::vector<uint8_t>* rgba) override;
  Result DoStartReadBack(uint32_t id, uint32_t sourceW, uint32_t sourceH, uint32_t width, uint32_t height,
                         uint32_t ticket) override;
  Result DoFinishReadBack(uint32_t ticket, std::vector<uint8_t>* rgba) override;
  void DoCreateBuffer(bool index, uint32_t id, uint32_t bytes) override;
  void DoDestroyBuffer(bool index, uint32_t id) override;
  void DoUploadBuffer(bool index, uint32_t id, uint32_t offset, uint32_t bytes, const void* data,
                      bool discard) override;
  bool DoCreateProgram(uint32_t id, const ProgramDesc& desc, std::string* log) override;
  void DoDestroyProgram(uint32_t id) override;
  void DoUniformBlock(int binding, const void* data, size_t size) override;
  void DoApply(const DirtyState& dirty) override;
  void DoClear(const std::vector<Rect>& boxes, uint32_t flags, Color color, float z, uint32_t stencil) override;
  void DoColorFill(uint32_t surface, const Rect& r, Color color) override;
  void DoDraw(const DrawCall& call) override;

 private:
  GlDevice(std::unique_ptr<Impl> impl, const PresentParameters& params);
  bool Init(std::string* error);

  // gl_draw.cpp
  void BindFramebuffer(bool srgb);
  void ApplyViewport();
  void ApplyRasterState();
  void ApplyColorMask();
  void ApplySampler(int unit);
  void ApplyTexture(int unit);
  void ApplyProgramUniforms();
  FixedStageKey FixedStageSetUp() const;
  void ChooseFixedProgram(const FixedStageKey& setUp);
  void ApplyFixedStageUniforms(const FixedStageKey& setUp);
  void ApplyVertexInput(uint32_t instanceStreams, bool userStream);
  // gl_resources.cpp
  uint32_t SurfaceName(uint32_t surface, bool srgb) const;
  uint32_t SrgbView(uint32_t textureId);

  std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
