// render/renderer: construction, device creation and reset, lost-device handling, the
// device side of each frame, default render states and the picture band.
#include "render/renderer.h"

#include <cmath>

#include "core/context_data.h"
#include "layout/config_store.h"
#include "platform/gfx/device_factory.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/window.h"
#include "render/draw_states.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/shader.h"
#include "render/text.h"

// Brings the graphics device up, takes it through loss and reset, and drives one frame at a time.
// InitDevice ends in ResetDevice, which releases device objects, resets, and restores them only on
// success; RenderFrame uses the same path to recover from a loss that Present reported in an
// earlier frame. The flag deviceObjectsLive records whether there is anything to release. The
// loaded textures and their index are touched under textureLock, while the render-target list is
// used without it.
Renderer* renderer = nullptr;

Renderer::Renderer(int width_, int height_, float projectionAspect_, gfx::Device* device_, bool windowed_) {
  device = device_;
  width = width_;
  height = height_;
  windowed = windowed_;
  projectionAspect = projectionAspect_;
  // A zero height gives aspect 0 instead of a division by zero. 1280 x 800 is 1.6 and counts as
  // "16:9"; 1024 x 768 is 1.33 and counts as "4:3".
  double a = height_ != 0 ? static_cast<double>(width_) / static_cast<double>(height_) : 0.0;
  aspect = static_cast<float>(a);
  aspectName = a > 1.5 ? "16:9" : "4:3";
}

Renderer::~Renderer() {
  // What the render code made on the device goes while the device still exists: the
  // G-buffer pass, the meshes (they hold device buffers), then fonts and sprite.
  gbufferPass.reset();
  UnloadMeshes(*this);
  UnloadText(this);
  text.reset();
  {
    std::lock_guard<std::mutex> lock(textureLock);
    for (auto& e : textures) DestroyEntryObjects(*e);
    textures.clear();
    textureIndex.clear();
  }
  for (auto& e : renderTargets) DestroyEntryObjects(*e);
  renderTargets.clear();
  ownedDevice_.reset();
  device = nullptr;
}

void Renderer::DestroyEntryObjects(TextureEntry& e) {
  if (!device) return;
  device->DestroyTexture(e.texture);
  device->DestroySurface(e.depthSurface);
  // Cleared handles mark the entry as having no texture, which is how CreatePoolEntry knows to
  // recreate it in place.
  e.texture = {};
  e.depthSurface = {};
}

void Renderer::ReportError(int result, const char* message, const std::string& id) {
  char line[512];
  std::snprintf(line, sizeof line, "D3D ERROR %d msg:%s id:%s\n", result, message, id.c_str());
  os::DebugPrint(line);
}

int Renderer::InitDevice(os::Window* window) {
  // The present parameters are filled whenever they are still empty, also for a device that
  // was handed in, so that the reset below never asks for a 0 x 0 back buffer.
  if (!device || presentParameters.backBufferWidth == 0) {
    presentParameters = {};
    presentParameters.backBufferWidth = static_cast<uint32_t>(width);
    presentParameters.backBufferHeight = static_cast<uint32_t>(height);
    presentParameters.backBufferFormat = gfx::Format::A8R8G8B8;
    presentParameters.backBufferCount = 1;
    presentParameters.windowed = true;  // full screen is a changed display mode plus a covering window
    presentParameters.enableAutoDepthStencil = true;
    presentParameters.autoDepthStencilFormat = gfx::Format::D24X8;
    presentParameters.discardDepthStencil = true;
    int vsync = ConfigInt("vsync", 0);
    presentParameters.presentationInterval = vsync != 0 ? gfx::kPresentIntervalOne : gfx::kPresentIntervalImmediate;
  }
  if (!device) {
    if (!window) return -1;
    std::string error;
    ownedDevice_ = gfx::CreateDevice(*window, presentParameters, deviceOptions, &error);
    if (!ownedDevice_) {
      os::DebugPrintf("Renderer: no graphics device: %s\n", error.c_str());
      return -1;
    }
    device = ownedDevice_.get();
  }
  // A newly created device takes this path too, so that the reset hooks run and the plane is
  // loaded. There is no context to notify here, hence the null.
  ResetDevice(nullptr);
  return 0;
}

int Renderer::ResetDevice(ContextData* context) {
  presentParameters.backBufferFormat = gfx::Format::A8R8G8B8;
  if (deviceObjectsLive) {
    OnLostDevice(context);
    // Cleared before the reset is tried: if Reset fails and RenderFrame tries again, the release
    // steps do not run a second time.
    deviceObjectsLive = false;
  }
  gfx::Result r = device->Reset(presentParameters);
  if (!gfx::Failed(r)) OnResetDevice(context);
  return r;
}

void Renderer::OnLostDevice(ContextData* context) {
  if (context) context->OnDeviceLost();
  TextOnLostDevice(*this);
  for (auto& e : renderTargets) {
    device->DestroyTexture(e->texture);
    e->texture = {};
    if (e->depthSurface) {
      device->DestroySurface(e->depthSurface);
      e->depthSurface = {};
    }
  }
  std::lock_guard<std::mutex> lock(textureLock);
  for (auto& e : textures) {
    if (e->pool == gfx::Pool::Default || e->pool == gfx::Pool::SystemMem) {
      device->DestroyTexture(e->texture);
      e->texture = {};
    }
  }
}

void Renderer::OnResetDevice(ContextData* context) {
  TextOnResetDevice(*this);
  {
    std::lock_guard<std::mutex> lock(textureLock);
    for (auto& e : textures) {
      if (e->pool != gfx::Pool::Default && e->pool != gfx::Pool::SystemMem) continue;
      gfx::TextureDesc d;
      d.width = static_cast<uint32_t>(e->width);
      d.height = static_cast<uint32_t>(e->height);
      d.levels = e->levels;
      d.usage = e->usage;
      d.format = e->format;
      d.pool = e->pool;
      gfx::Result r = device->CreateTexture(d, &e->texture);
      if (gfx::Failed(r))
        ReportError(r, e->pool == gfx::Pool::Default ? "ReCreateTexture failed" : "ReCreateTexture sysmem texture failed",
                    e->name);
    }
  }
  if (loadsPlane) plane = LoadPlane();
  if (context) context->OnDeviceReset();
  deviceObjectsLive = true;
}

int Renderer::BeginFrame(ContextData* context) {
  if (!deviceLost) return 0;
  gfx::Result r = device->TestCooperativeLevel();
  if (r == gfx::kErrDeviceLost) {
    os::Sleep(10);
    return r;
  }
  if (r == gfx::kErrDeviceNotReset) {
    gfx::Result reset = ResetDevice(context);
    if (gfx::Failed(reset)) {
      os::Sleep(10);
      return reset;
    }
  }
  deviceLost = false;
  return 0;
}

void Renderer::EndFrame() {
  if (device->Present() == gfx::kErrDeviceLost) deviceLost = true;
  // At most one frame in flight: the CPU never runs ahead of the GPU.
  device->WaitForGpu();
}

void Renderer::SetDefaultRenderStates() { ApplyStartStates(*device, start_states::kRendererDefaults); }

gfx::Viewport Renderer::PictureBand() const {
  double w = width, h = height;
  gfx::Viewport vp;
  vp.x = 0;
  vp.width = static_cast<uint32_t>(width);
  // The factor 0.0625 is 1/16, so the band is 16:9 across the full width: 1280 gives 720, and 1366
  // gives 768.375, cut to 768.
  vp.height = static_cast<uint32_t>(std::trunc(w * 9.0 * 0.0625));
  vp.minZ = 0.0f;
  vp.maxZ = 0.0f;
  if (windowed) {
    vp.y = 0;
  } else {
    // Centre the band in a display mode of another shape; the divisor is 16/9 in single precision.
    double y = std::trunc((h - h * (static_cast<double>(aspect) / static_cast<double>(1.7777778f))) * 0.5);
    // At 1024 x 768 the band is 576 high and y is 95: the single-precision ratio leaves the value
    // just under 96 before truncation, so rearranging this arithmetic can move the band by a
    // pixel. Modes wider than 16:9 give a negative y, which must become 0 before the unsigned
    // cast.
    vp.y = y > 0.0 ? static_cast<uint32_t>(y) : 0u;
  }
  return vp;
}

void Renderer::SetPictureBand() { device->SetViewport(PictureBand()); }
