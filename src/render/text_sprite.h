// render/text_sprite: the sprite batch all screen text is drawn through.
//
// Between Begin and End the sprite only collects textured quads in target pixels; End draws
// them, grouped by texture when asked to sort, with one draw call per texture (a batch of
// text of one font is one draw call). The device states the batch needs are set for the
// draw and put back afterwards, so a batch leaves the device as it found it (apart from
// stream 0, which user-memory draws always clear).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/device.h"

// Begin flags (the values of the classic sprite interface).
enum SpriteFlags : uint32_t {
  kSpriteAlphaBlend = 0x10,
  kSpriteSortTexture = 0x20,
};

// A pre-transformed vertex of the batch: x, y in target pixels (pixel centres at integers),
// z, rhw, colour, texture coordinates.
struct SpriteVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
constexpr uint32_t kSpriteFvf = gfx::kFvfXyzRhw | gfx::kFvfDiffuse | (1u << gfx::kFvfTexCountShift);

class Sprite {
 public:
  explicit Sprite(gfx::Device* device);
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  // Opens a batch. kErrInvalidCall when one is open already or the device is lost.
  gfx::Result Begin(uint32_t flags);
  // Queues a quad covering target pixels [x0, x1) x [y0, y1) with texture rectangle
  // (u0, v0)-(u1, v1). Ignored outside a batch.
  void DrawQuad(gfx::TextureHandle texture, int x0, int y0, int x1, int y1, float u0, float v0, float u1, float v1,
                gfx::Color color) {
    if (!inBatch_ || x1 <= x0 || y1 <= y0) return;
    if (runs_.empty() || runs_.back().texture != texture) runs_.push_back({texture, quadCount_, 0});
    ++runs_.back().quads;
    if ((static_cast<size_t>(quadCount_) + 1) * 4 > vertices_.size()) Grow();
    // Direct3D puts pixel centres on integer coordinates: the quad's edges lie half a pixel
    // before them, so every pixel centre samples the middle of its texel.
    float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    SpriteVertex* v = vertices_.data() + static_cast<size_t>(quadCount_) * 4;
    ++quadCount_;
    v[0] = {l, t, 0.0f, 1.0f, color, u0, v0};
    v[1] = {r, t, 0.0f, 1.0f, color, u1, v0};
    v[2] = {r, b, 0.0f, 1.0f, color, u1, v1};
    v[3] = {l, b, 0.0f, 1.0f, color, u0, v1};
  }
  // Draws what is queued and keeps the batch open.
  gfx::Result Flush();
  // Draws what is queued and closes the batch. kErrInvalidCall without an open batch.
  gfx::Result End();
  bool InBatch() const { return inBatch_; }

  // The device went away: an open batch is dropped and Begin refuses until the reset.
  void OnLostDevice();
  void OnResetDevice();

  // Draw calls made by the last End (for the overlay's statistics and tests).
  uint32_t LastDrawCalls() const { return lastDrawCalls_; }

 private:
  gfx::Result DrawQueued();
  void Grow();
  gfx::Result DrawRun(gfx::TextureHandle texture, const SpriteVertex* vertices, uint32_t quads);

  gfx::Device* device_;
  uint32_t flags_ = 0;
  bool inBatch_ = false;
  bool lost_ = false;
  uint32_t lastDrawCalls_ = 0;
  // Four vertices per queued quad (the first quadCount_ * 4 are in use; the vector only
  // grows), and the runs of quads that share a texture, in the order queued.
  std::vector<SpriteVertex> vertices_;
  uint32_t quadCount_ = 0;
  struct Run {
    gfx::TextureHandle texture;
    uint32_t firstQuad = 0, quads = 0;
  };
  std::vector<Run> runs_;
  std::vector<SpriteVertex> sorted_;
  std::vector<uint16_t> indices_;
};
