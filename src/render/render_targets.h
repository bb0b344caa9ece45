// render/render_targets: the record shared by named render targets and loaded textures.
//
// Effects and timeline entries address off-screen pictures by name; the first request for a
// name creates the texture and every later one gets the same entry, so one name is one
// surface for the whole run. The operations on the pool are members of Renderer
// (CreateRenderTarget, FindTexture, SetRenderTarget, RestoreBackBuffer, ...).
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/types.h"

struct TextureEntry {
  // Key; an empty name never matches (CreateRenderTarget with "" always makes a new entry).
  std::string name;
  // Null after a device loss until recreated, or when creation failed.
  gfx::TextureHandle texture;
  // The entry owns a depth-stencil surface of its own.
  bool hasDepth = false;
  // Level 0 of texture, held only during a bind call; null between calls.
  gfx::SurfaceHandle surface;
  // The own depth-stencil surface when hasDepth (null when its creation failed).
  gfx::SurfaceHandle depthSurface;
  // Size as created (for loaded images: the image's own size).
  int32_t width = 0;
  int32_t height = 0;
  // Mip levels (1 for targets, 0 for loaded images = whatever the loader made).
  uint32_t levels = 0;
  // Managed for loaded images; Default for targets and dynamic textures.
  gfx::Pool pool = gfx::Pool::Managed;
  gfx::Format format = gfx::Format::A8R8G8B8;
  // kUsageRenderTarget for targets, kUsageDynamic for dynamic textures, 0 otherwise.
  uint32_t usage = 0;
  // True when the texture was just created and nobody has looked the entry up by name since.
  bool fresh = true;
  // Number of successful requests made for this entry.
  int32_t useCount = 0;
};
