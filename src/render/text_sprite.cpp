// render/text_sprite: the sprite batch.
#include "render/text_sprite.h"

#include <algorithm>

#include "render/draw_states.h"

namespace {

// Quads per draw call: the most that 16-bit indices can address.
constexpr uint32_t kMaxQuadsPerDraw = 16383;

// The device states a batch sets, and what they were before.
struct SavedStates {
  // A render state added to kSpriteBatch or SetBatchStates must be listed here as well, or the
  // batch's value stays on the device after Restore. The same goes for the stage and sampler
  // tables below.
  static constexpr gfx::RenderState kRender[] = {
      gfx::RenderState::AlphaBlendEnable, gfx::RenderState::SrcBlend,   gfx::RenderState::DestBlend,
      gfx::RenderState::BlendOp,          gfx::RenderState::SeparateAlphaBlendEnable,
      gfx::RenderState::AlphaTestEnable,  gfx::RenderState::AlphaRef,   gfx::RenderState::AlphaFunc,
      gfx::RenderState::CullMode,         gfx::RenderState::ZEnable,    gfx::RenderState::ZWriteEnable,
      gfx::RenderState::FillMode,         gfx::RenderState::StencilEnable, gfx::RenderState::ScissorTestEnable,
      gfx::RenderState::ColorWriteEnable,
  };
  static constexpr gfx::StageState kStage[] = {
      gfx::StageState::ColorOp,       gfx::StageState::ColorArg1, gfx::StageState::ColorArg2,
      gfx::StageState::AlphaOp,       gfx::StageState::AlphaArg1, gfx::StageState::AlphaArg2,
      gfx::StageState::TexCoordIndex, gfx::StageState::TextureTransformFlags,
  };
  static constexpr gfx::SamplerState kSampler[] = {
      gfx::SamplerState::AddressU, gfx::SamplerState::AddressV, gfx::SamplerState::MagFilter,
      gfx::SamplerState::MinFilter, gfx::SamplerState::MipFilter,
  };
  // Slot i belongs to entry i of the matching table; the sizes follow the tables, so adding an
  // entry needs no other change.
  uint32_t render[std::size(kRender)];
  uint32_t stage[std::size(kStage)];
  uint32_t sampler[std::size(kSampler)];
  // Stage 1 is only switched off by the batch, so its two operations are all that need keeping.
  uint32_t stage1Color = 0, stage1Alpha = 0;
  gfx::TextureHandle texture;
  gfx::ProgramHandle program;

  void Save(gfx::Device& d) {
    for (size_t i = 0; i < std::size(kRender); ++i) render[i] = d.GetRenderState(kRender[i]);
    for (size_t i = 0; i < std::size(kStage); ++i) stage[i] = d.GetTextureStageState(0, kStage[i]);
    for (size_t i = 0; i < std::size(kSampler); ++i) sampler[i] = d.GetSamplerState(0, kSampler[i]);
    stage1Color = d.GetTextureStageState(1, gfx::StageState::ColorOp);
    stage1Alpha = d.GetTextureStageState(1, gfx::StageState::AlphaOp);
    texture = d.GetTexture(0);
    program = d.GetProgram();
  }
  // Has to run after the last DrawRun, which replaces the texture of stage 0.
  void Restore(gfx::Device& d) const {
    for (size_t i = 0; i < std::size(kRender); ++i) d.SetRenderState(kRender[i], render[i]);
    for (size_t i = 0; i < std::size(kStage); ++i) d.SetTextureStageState(0, kStage[i], stage[i]);
    for (size_t i = 0; i < std::size(kSampler); ++i) d.SetSamplerState(0, kSampler[i], sampler[i]);
    d.SetTextureStageState(1, gfx::StageState::ColorOp, stage1Color);
    d.SetTextureStageState(1, gfx::StageState::AlphaOp, stage1Alpha);
    d.SetTexture(0, texture);
    d.SetProgram(program);
  }
};

// The states of a sprite batch: blending by the texel's alpha (when the batch asks for it),
// no culling, depth or stencil, stage 0 texture x diffuse, stage 1 off.
constexpr StartStates kSpriteBatch{
    {gfx::RenderState::SrcBlend, gfx::Blend::SrcAlpha},
    {gfx::RenderState::DestBlend, gfx::Blend::InvSrcAlpha},
    {gfx::RenderState::BlendOp, gfx::BlendOp::Add},
    {gfx::RenderState::SeparateAlphaBlendEnable, false},
    {gfx::RenderState::AlphaRef, 0},
    {gfx::RenderState::AlphaFunc, gfx::Cmp::Greater},
    {gfx::RenderState::CullMode, gfx::Cull::None},
    {gfx::RenderState::ZEnable, gfx::kZFalse},
    {gfx::RenderState::ZWriteEnable, false},
    {gfx::RenderState::FillMode, gfx::Fill::Solid},
    {gfx::RenderState::StencilEnable, false},
    {gfx::RenderState::ScissorTestEnable, false},
    {gfx::RenderState::ColorWriteEnable, 0xFu},
    {0, gfx::StageState::ColorOp, gfx::TextureOp::Modulate},
    {0, gfx::StageState::ColorArg1, gfx::kArgTexture},
    {0, gfx::StageState::ColorArg2, gfx::kArgDiffuse},
    {0, gfx::StageState::AlphaOp, gfx::TextureOp::Modulate},
    {0, gfx::StageState::AlphaArg1, gfx::kArgTexture},
    {0, gfx::StageState::AlphaArg2, gfx::kArgDiffuse},
    {0, gfx::StageState::TexCoordIndex, 0},
    {0, gfx::StageState::TextureTransformFlags, 0},
    {1, gfx::StageState::ColorOp, gfx::TextureOp::Disable},
    {1, gfx::StageState::AlphaOp, gfx::TextureOp::Disable},
    // Glyphs are drawn texel for pixel: point sampling keeps them sharp.
    {0, gfx::SamplerState::AddressU, gfx::Address::Clamp},
    {0, gfx::SamplerState::AddressV, gfx::Address::Clamp},
    {0, gfx::SamplerState::MagFilter, gfx::Filter::Point},
    {0, gfx::SamplerState::MinFilter, gfx::Filter::Point},
    {0, gfx::SamplerState::MipFilter, gfx::Filter::None},
};

// The alpha test compares texel alpha times vertex alpha with 0, so a quad whose colour has alpha
// 0 leaves no pixels either. Without alphaBlend both blending and the test are off and the whole
// quad is written.
void SetBatchStates(gfx::Device& d, bool alphaBlend) {
  // Fully transparent texels are skipped, so text never touches the pixels between glyphs.
  ApplyStartStates(d, kSpriteBatch.With({{gfx::RenderState::AlphaBlendEnable, alphaBlend},
                                         {gfx::RenderState::AlphaTestEnable, alphaBlend}}));
  // With no program bound, the texture stage states above decide the pixel colour.
  d.SetProgram({});
  d.SetFVF(kSpriteFvf);
}

}  // namespace

Sprite::Sprite(gfx::Device* device) : device_(device) {}

// Makes no device calls: the flags are only stored until DrawQueued reads them. vertices_ keeps
// its size, so later batches reuse the memory.
gfx::Result Sprite::Begin(uint32_t flags) {
  if (inBatch_ || lost_ || !device_) return gfx::kErrInvalidCall;
  flags_ = flags;
  inBatch_ = true;
  quadCount_ = 0;
  runs_.clear();
  return gfx::kOk;
}

// The size of vertices_ serves as its capacity: 4096 vertices hold 1024 quads, then it doubles.
// DrawQuad checks before each quad, so one step is enough. Resizing can move the vertices, so
// pointers into them must be taken afterwards.
void Sprite::Grow() { vertices_.resize(std::max<size_t>(4096, vertices_.size() * 2)); }

// Splits long runs: 20000 quads become draws of 16383 and 3617. A failed draw does not stop the
// rest; the last failure is what gets returned.
gfx::Result Sprite::DrawRun(gfx::TextureHandle texture, const SpriteVertex* vertices, uint32_t quads) {
  gfx::Result result = gfx::kOk;
  device_->SetTexture(0, texture);
  for (uint32_t at = 0; at < quads; at += kMaxQuadsPerDraw) {
    uint32_t count = std::min(quads - at, kMaxQuadsPerDraw);
    // The vertex pointer moves on with `at`, so indices start from 0 in each draw and one index
    // table serves them all.
    gfx::Result r = device_->DrawIndexedPrimitiveUP(gfx::PrimitiveType::TriangleList, 0, count * 4, count * 2,
                                                    indices_.data(), gfx::IndexFormat::Index16,
                                                    vertices + static_cast<size_t>(at) * 4, sizeof(SpriteVertex));
    ++lastDrawCalls_;
    if (gfx::Failed(r)) result = r;
  }
  return result;
}

// Shared by Flush and End. The queue is emptied and the device states are put back even when a
// draw fails, so failed quads are not tried again.
gfx::Result Sprite::DrawQueued() {
  if (quadCount_ == 0) return gfx::kOk;
  gfx::Device& d = *device_;
  // Built once, on the first draw with something queued. The highest index is 16382 * 4 + 3 =
  // 65531, which still fits 16 bits.
  if (indices_.empty()) {
    indices_.resize(static_cast<size_t>(kMaxQuadsPerDraw) * 6);
    for (uint32_t q = 0; q < kMaxQuadsPerDraw; ++q) {
      // Quad 2 has base 8 and gets the indices 8, 9, 10 and 8, 10, 11: two triangles sharing the
      // diagonal from top left to bottom right.
      uint16_t base = static_cast<uint16_t>(q * 4);
      uint16_t* i = &indices_[static_cast<size_t>(q) * 6];
      // Both triangles clockwise on screen.
      i[0] = base;
      i[1] = static_cast<uint16_t>(base + 1);
      i[2] = static_cast<uint16_t>(base + 2);
      i[3] = base;
      i[4] = static_cast<uint16_t>(base + 2);
      i[5] = static_cast<uint16_t>(base + 3);
    }
  }

  SavedStates saved;
  // Must come before SetBatchStates, or the batch's own states would be saved as the earlier ones.
  saved.Save(d);
  SetBatchStates(d, (flags_ & kSpriteAlphaBlend) != 0);
  gfx::Result result = gfx::kOk;
  // With a single run the vertices already lie in one block, so they are drawn without the copy
  // into sorted_.
  if (runs_.size() == 1) {
    result = DrawRun(runs_[0].texture, vertices_.data(), quadCount_);
  } else {
    // One draw per texture: the runs sorted by texture when asked (keeping the order within
    // a texture), else in the order queued.
    if (flags_ & kSpriteSortTexture)
      std::stable_sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.texture.id < b.texture.id; });
    // Neighbouring runs of one texture are gathered into one draw. Runs A (2 quads), B (1), A (3)
    // give two draws when sorted, A with 5 quads and B with 1, but three when left in queue order.
    size_t at = 0;
    while (at < runs_.size()) {
      gfx::TextureHandle tex = runs_[at].texture;
      sorted_.clear();
      for (; at < runs_.size() && runs_[at].texture == tex; ++at) {
        // firstQuad still points at the run's place in vertices_, which sorting the runs does not
        // move.
        const SpriteVertex* first = vertices_.data() + static_cast<size_t>(runs_[at].firstQuad) * 4;
        sorted_.insert(sorted_.end(), first, first + static_cast<size_t>(runs_[at].quads) * 4);
      }
      gfx::Result r = DrawRun(tex, sorted_.data(), static_cast<uint32_t>(sorted_.size() / 4));
      if (gfx::Failed(r)) result = r;
    }
  }
  saved.Restore(d);
  quadCount_ = 0;
  runs_.clear();
  return result;
}

// Draws made here add to lastDrawCalls_, but End sets it to zero before its own, so they do not
// show in its count.
gfx::Result Sprite::Flush() {
  if (!inBatch_) return gfx::kErrInvalidCall;
  return DrawQueued();
}

gfx::Result Sprite::End() {
  if (!inBatch_) return gfx::kErrInvalidCall;
  lastDrawCalls_ = 0;
  gfx::Result r = DrawQueued();
  // The batch closes even when drawing failed, so the next Begin is not refused because of it.
  inBatch_ = false;
  return r;
}

// Queued quads are discarded without touching the device, and an End that follows returns
// kErrInvalidCall because the batch is gone.
void Sprite::OnLostDevice() {
  quadCount_ = 0;
  runs_.clear();
  inBatch_ = false;
  lost_ = true;
}

// Only lifts the refusal in Begin; a batch dropped by the loss is not reopened.
void Sprite::OnResetDevice() { lost_ = false; }
