// Pixel rules of GlDevice on llvmpipe, each case with the value the classic Direct3D 9 device
// gives: sampling positions, coverage, scissor, blending, stencil, masks, fill modes, sampler
// modes, the fixed-function stages, sRGB and targets without alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <epoxy/gl.h>

#include "gl_test_support.h"

using namespace gfx;
using namespace gfxtest;

namespace {

constexpr float kByte = 1.0f / 255.0f;

uint32_t U(auto v) { return static_cast<uint32_t>(v); }

class PixelRules : public DeviceTest {
 protected:
  // Binds a target, clears it and draws diffuse-only geometry from then on.
  void Bind(TextureHandle rt, Color clear = 0) {
    Dev().SetRenderTarget(0, Dev().GetSurfaceLevel(rt));
    Dev().Clear(0, nullptr, kClearTarget, clear, 1.0f, 0);
  }
  void UseDiffuse() {
    Dev().SetTextureStageState(0, StageState::ColorArg1, kArgDiffuse);
    Dev().SetTextureStageState(0, StageState::AlphaArg1, kArgDiffuse);
  }
  void Draw(const std::vector<Vertex>& q) {
    ASSERT_EQ(kOk, Dev().DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(q.size() / 3), q.data(),
                                         sizeof(Vertex)));
  }
  // Red channel of every pixel as bytes.
  std::vector<int> RedBytes(TextureHandle rt, uint32_t w, uint32_t h) {
    std::vector<float> px = Read(Dev().GetSurfaceLevel(rt));
    std::vector<int> out;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) out.push_back(static_cast<int>(std::lround(At(px, w, x, y).r * 255.0f)));
    return out;
  }
};

TEST_F(PixelRules, LinearCopyWithoutHalfPixelCorrectionSamplesTexelCorners) {
  // A 4 x 4 image with rows 00 40 80 c0 (and columns the same in green), copied 1:1 through a
  // full-screen quad with uv 0..1: each pixel is the mean of the texel above-left and itself.
  std::vector<uint32_t> texels(16);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) texels[y * 4 + x] = ColorArgb(255, 0x40 * y, 0x40 * x, 0);
  TextureHandle tex = Texture(4, 4, texels);
  TextureHandle rt = Target(4, 4);
  Bind(rt);
  Dev().SetTexture(0, tex);
  Dev().SetSamplerState(0, SamplerState::MinFilter, U(Filter::Linear));
  Dev().SetSamplerState(0, SamplerState::MagFilter, U(Filter::Linear));
  Draw(FullScreenQuad());
  std::vector<float> px = Read(Dev().GetSurfaceLevel(rt));
  const int d3d9[4] = {0x00, 0x20, 0x60, 0xa0};  // what Direct3D 9 gives on this rasteriser
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(d3d9[y], std::lround(At(px, 4, x, y).r * 255.0f)) << x << "," << y;
      EXPECT_EQ(d3d9[x], std::lround(At(px, 4, x, y).g * 255.0f)) << x << "," << y;
    }
}

TEST_F(PixelRules, ThirtyTwoLinearFeedbackCopiesKeepAnImageExactly) {
  // Ping-pong between two float targets with the half-texel correction of a 1:1 copy: every
  // sample lands on a texel centre, so nothing leaks into the neighbours, in either axis.
  TextureHandle a = Target(8, 8, Format::A32B32G32R32F), b = Target(8, 8, Format::A32B32G32R32F);
  Bind(a);
  Rect dot{3, 3, 4, 4};
  ASSERT_EQ(kOk, Dev().ColorFill(Dev().GetSurfaceLevel(a), &dot, 0xFFFFFFFF));
  Dev().SetSamplerState(0, SamplerState::MinFilter, U(Filter::Linear));
  Dev().SetSamplerState(0, SamplerState::MagFilter, U(Filter::Linear));
  const float half = 0.5f / 8;
  std::vector<Vertex> copy = PixelQuad(0, 0, 8, 8, 8, 8, 0xFFFFFFFF, half, half, 1 + half, 1 + half);
  for (int i = 0; i < 32; ++i) {
    Dev().SetRenderTarget(0, Dev().GetSurfaceLevel(i % 2 ? a : b));
    Dev().SetTexture(0, i % 2 ? b : a);
    Draw(copy);
  }
  Dev().SetTexture(0, {});
  std::vector<float> px = Read(Dev().GetSurfaceLevel(a));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(x == 3 && y == 3 ? 1.0f : 0.0f, At(px, 8, x, y).r) << x << "," << y;
}

TEST_F(PixelRules, QuadsOnIntegerCoordinatesCoverTheTopLeftRulePixels) {
  // Edges lie exactly on pixel centres: left and top edges own them, right and bottom do not.
  struct Case {
    float l, t, r, b;
  } cases[] = {{2, 2, 5, 5}, {0, 0, 8, 8}, {0, 3, 8, 4}, {3, 0, 4, 8}, {1, 1, 1, 7}, {6, 1, 8, 2}, {2.5f, 2.5f, 4.5f, 4.5f}};
  TextureHandle rt = Target(8, 8);
  UseDiffuse();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.l << "," << c.t << " .. " << c.r << "," << c.b);
    Bind(rt);
    Draw(PixelQuad(c.l, c.t, c.r, c.b, 8, 8));
    std::vector<int> red = RedBytes(rt, 8, 8);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) {
        bool covered = x >= c.l && x < c.r && y >= c.t && y < c.b;  // pixel centre (x, y) inside [l, r) x [t, b)
        EXPECT_EQ(covered ? 255 : 0, red[y * 8 + x]) << x << "," << y;
      }
  }
}

TEST_F(PixelRules, ScissorRules) {
  Device& d = Dev();
  TextureHandle rt = Target(8, 8);
  UseDiffuse();
  auto covered = [&](int x0, int y0, int x1, int y1) {
    std::vector<int> red = RedBytes(rt, 8, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(x >= x0 && x < x1 && y >= y0 && y < y1 ? 255 : 0, red[y * 8 + x]) << x << "," << y;
  };
  // Setting target 0 resets the rectangle to the whole target, as it does the viewport.
  d.SetScissorRect({1, 1, 2, 2});
  Bind(rt);
  EXPECT_EQ((Rect{0, 0, 8, 8}), d.GetScissorRect());
  // The test on without a rectangle of one's own scissors to the whole target.
  d.SetRenderState(RenderState::ScissorTestEnable, 1);
  Draw(FullScreenQuad());
  covered(0, 0, 8, 8);
  // A rectangle clips drawing...
  d.SetRenderState(RenderState::ScissorTestEnable, 0);
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  d.SetScissorRect({2, 1, 5, 7});
  d.SetRenderState(RenderState::ScissorTestEnable, 1);
  Draw(FullScreenQuad());
  covered(2, 1, 5, 7);
  // ...and clears while the test is on, but not once it is off.
  d.Clear(0, nullptr, kClearTarget, ColorArgb(255, 255, 0, 0), 1.0f, 0);
  d.SetScissorRect({0, 0, 3, 3});
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  std::vector<int> red = RedBytes(rt, 8, 8);
  EXPECT_EQ(0, red[2 * 8 + 2]);    // in both rectangles: cleared again
  EXPECT_EQ(255, red[3 * 8 + 3]);  // in the first only
  EXPECT_EQ(255, red[6 * 8 + 4]);
  EXPECT_EQ(0, red[7 * 8 + 7]);    // outside the first: the red clear never reached it
  d.SetRenderState(RenderState::ScissorTestEnable, 0);
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  covered(0, 0, 0, 0);
}

TEST_F(PixelRules, BlendingTable) {
  // Source colour (0.8, 0.4, 0.2, 0.5) over a destination (0.2, 0.6, 1.0, 0.25), red channel.
  const Color src = ColorFromFloats(0.8f, 0.4f, 0.2f, 0.5f), dst = ColorFromFloats(0.2f, 0.6f, 1.0f, 0.25f);
  const float sr = ((src >> 16) & 0xFF) / 255.0f, sa = (src >> 24) / 255.0f;
  const float dr = ((dst >> 16) & 0xFF) / 255.0f, da = (dst >> 24) / 255.0f;
  struct Case {
    const char* name;
    Blend s, dBlend;
    BlendOp op;
    uint32_t factor;
    float red;  // Direct3D 9's result
  } cases[] = {
      {"one zero", Blend::One, Blend::Zero, BlendOp::Add, 0xFFFFFFFF, sr},
      {"alpha blend", Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, 0xFFFFFFFF, sr * sa + dr * (1 - sa)},
      {"additive", Blend::One, Blend::One, BlendOp::Add, 0xFFFFFFFF, std::fmin(1.0f, sr + dr)},
      {"dest colour", Blend::DestColor, Blend::Zero, BlendOp::Add, 0xFFFFFFFF, sr * dr},
      {"dest alpha", Blend::DestAlpha, Blend::Zero, BlendOp::Add, 0xFFFFFFFF, sr * da},
      {"reverse subtract", Blend::One, Blend::One, BlendOp::RevSubtract, 0xFFFFFFFF, std::fmax(0.0f, dr - sr)},
      {"max", Blend::One, Blend::One, BlendOp::Max, 0xFFFFFFFF, std::fmax(sr, dr)},
      {"blend factor by default is white", Blend::BlendFactor, Blend::Zero, BlendOp::Add, 0xFFFFFFFF, sr},
      {"blend factor set", Blend::BlendFactor, Blend::InvBlendFactor, BlendOp::Add, ColorArgb(255, 64, 0, 0),
       sr * 64 / 255.0f + dr * (1 - 64 / 255.0f)},
  };
  TextureHandle rt = Target(4, 4);
  UseDiffuse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStates();
    UseDiffuse();
    Bind(rt, dst);
    Dev().SetRenderState(RenderState::AlphaBlendEnable, 1);
    Dev().SetRenderState(RenderState::SrcBlend, U(c.s));
    Dev().SetRenderState(RenderState::DestBlend, U(c.dBlend));
    Dev().SetRenderState(RenderState::BlendOp, U(c.op));
    if (c.factor != 0xFFFFFFFF) Dev().SetRenderState(RenderState::BlendFactor, c.factor);
    Draw(FullScreenQuad(0.5f, src));
    EXPECT_NEAR(c.red, At(Read(Dev().GetSurfaceLevel(rt)), 4, 1, 1).r, 1.5f * kByte);
  }
  EXPECT_EQ(0xFFFFFFFFu, DefaultRenderState(RenderState::BlendFactor));
}

TEST_F(PixelRules, TargetWithoutAlphaReadsDestinationAlphaAsOne) {
  // DESTALPHA blending: an X8R8G8B8 target has no alpha to read, so it reads 1 (the source
  // goes through whole); an A8R8G8B8 target cleared to alpha 0 gives black.
  struct Case {
    Format format;
    float red;
  } cases[] = {{Format::X8R8G8B8, 1.0f}, {Format::A8R8G8B8, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    TextureHandle rt = Target(4, 4, c.format);
    UseDiffuse();
    Bind(rt, ColorArgb(0, 0, 0, 0));
    Dev().SetRenderState(RenderState::AlphaBlendEnable, 1);
    Dev().SetRenderState(RenderState::SrcBlend, U(Blend::DestAlpha));
    Dev().SetRenderState(RenderState::DestBlend, U(Blend::Zero));
    // Even a draw writing alpha 0 leaves an X8 target's alpha at 1.
    Draw(FullScreenQuad(0.5f, ColorArgb(0, 255, 255, 255)));
    Draw(FullScreenQuad(0.5f, ColorArgb(0, 255, 255, 255)));
    EXPECT_NEAR(c.red, At(Read(Dev().GetSurfaceLevel(rt)), 4, 2, 2).r, kByte);
    ResetStates();
  }
}

TEST_F(PixelRules, StencilTable) {
  Device& d = Dev();
  TextureHandle rt = Target(4, 4);
  SurfaceHandle depth;
  ASSERT_EQ(kOk, d.CreateDepthStencilSurface(4, 4, Format::D24S8, &depth));
  UseDiffuse();
  struct Case {
    Cmp func;
    uint32_t ref;
    bool drawn;  // against a stencil of 5
  } cases[] = {{Cmp::Equal, 5, true},   {Cmp::Equal, 4, false},   {Cmp::Less, 4, true},    {Cmp::Less, 5, false},
               {Cmp::Greater, 6, true}, {Cmp::NotEqual, 5, false}, {Cmp::Never, 5, false}, {Cmp::Always, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "func " << U(c.func) << " ref " << c.ref);
    d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
    d.SetDepthStencilSurface(depth);
    d.Clear(0, nullptr, kClearTarget | kClearStencil, 0, 1.0f, 5);
    d.SetRenderState(RenderState::StencilEnable, 1);
    d.SetRenderState(RenderState::StencilFunc, U(c.func));
    d.SetRenderState(RenderState::StencilRef, c.ref);
    d.SetRenderState(RenderState::StencilPass, U(StencilOp::IncrSat));
    Draw(FullScreenQuad());
    EXPECT_EQ(c.drawn ? 1.0f : 0.0f, At(Read(d.GetSurfaceLevel(rt)), 4, 1, 1).r);
    d.SetRenderState(RenderState::StencilEnable, 0);
  }
  // The pass operation wrote 6 where the first case drew: EQUAL 6 now passes.
  d.Clear(0, nullptr, kClearTarget | kClearStencil, 0, 1.0f, 5);
  d.SetRenderState(RenderState::StencilEnable, 1);
  d.SetRenderState(RenderState::StencilFunc, U(Cmp::Always));
  Draw(PixelQuad(0, 0, 2, 4, 4, 4));
  d.SetRenderState(RenderState::StencilFunc, U(Cmp::Equal));
  d.SetRenderState(RenderState::StencilRef, 6);
  d.SetRenderState(RenderState::StencilPass, U(StencilOp::Keep));
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  Draw(FullScreenQuad(0.5f, ColorArgb(255, 0, 255, 0)));
  std::vector<float> px = Read(d.GetSurfaceLevel(rt));
  EXPECT_EQ(1.0f, At(px, 4, 1, 2).g);
  EXPECT_EQ(0.0f, At(px, 4, 2, 2).g);
  d.SetRenderState(RenderState::StencilEnable, 0);
  d.SetDepthStencilSurface({});
  d.DestroySurface(depth);
}

TEST_F(PixelRules, ColourWriteMaskTable) {
  struct Case {
    uint32_t mask;
    float r, g, b, a;
  } cases[] = {{0xF, 1, 1, 1, 1}, {0x1, 1, 0, 0, 0}, {0x6, 0, 1, 1, 0}, {0x8, 0, 0, 0, 1}, {0x0, 0, 0, 0, 0}};
  TextureHandle rt = Target(4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    UseDiffuse();
    Bind(rt, 0);
    Dev().SetRenderState(RenderState::ColorWriteEnable, c.mask);
    Draw(FullScreenQuad());
    Pixel p = At(Read(Dev().GetSurfaceLevel(rt)), 4, 0, 0);
    EXPECT_EQ(c.r, p.r);
    EXPECT_EQ(c.g, p.g);
    EXPECT_EQ(c.b, p.b);
    EXPECT_EQ(c.a, p.a);
    Dev().SetRenderState(RenderState::ColorWriteEnable, 0xF);
  }
}

TEST_F(PixelRules, FillModes) {
  // A square from (1.25, 1.25) to (6.25, 6.25), off the pixel centres so the line rule has no
  // ties: solid fills it; wireframe lights its edges (rows and columns 1 and 6) and leaves the
  // inside empty (the diagonal runs through x + y = 7.5).
  TextureHandle rt = Target(8, 8);
  UseDiffuse();
  struct Case {
    Fill mode;
    int inside, top, left;
  } cases[] = {{Fill::Solid, 255, 0, 0}, {Fill::Wireframe, 0, 255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.mode));
    Bind(rt);
    Dev().SetRenderState(RenderState::FillMode, U(c.mode));
    Draw(PixelQuad(1.25f, 1.25f, 6.25f, 6.25f, 8, 8));
    std::vector<int> red = RedBytes(rt, 8, 8);
    EXPECT_EQ(c.inside, red[3 * 8 + 3]);
    EXPECT_EQ(c.inside, red[2 * 8 + 3]);
    EXPECT_EQ(c.top, red[1 * 8 + 3]);
    EXPECT_EQ(c.left, red[3 * 8 + 1]);
    EXPECT_EQ(0, red[0]);
    EXPECT_EQ(0, red[7 * 8 + 7]);
  }
}

TEST_F(PixelRules, AddressModes) {
  // A 2-texel row (black, white) sampled at u = -0.25 and 1.25 (point, pixel centres).
  TextureHandle tex = Texture(2, 1, {ColorArgb(255, 0, 0, 0), ColorArgb(255, 255, 255, 255)});
  TextureHandle rt = Target(4, 1);
  struct Case {
    Address mode;
    int left, right;  // red of pixels 0 and 3 (u = -0.375 and 1.125)
  } cases[] = {{Address::Wrap, 255, 0}, {Address::Clamp, 0, 255}, {Address::Mirror, 0, 255}, {Address::Border, 128, 128}};
  Dev().SetTexture(0, tex);
  Dev().SetSamplerState(0, SamplerState::BorderColor, ColorArgb(255, 128, 128, 128));
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.mode));
    Bind(rt);
    Dev().SetSamplerState(0, SamplerState::AddressU, U(c.mode));
    // Pixel x's centre is at x, so u = -0.375 + x * 0.5.
    Draw(PixelQuad(0, 0, 4, 1, 4, 1, 0xFFFFFFFF, -0.375f, 0, 1.625f, 1));
    std::vector<int> red = RedBytes(rt, 4, 1);
    EXPECT_EQ(c.left, red[0]);
    EXPECT_EQ(c.right, red[3]);
  }
}

TEST_F(PixelRules, MipFilters) {
  // A 4 x 4 texture whose level 0 is white and level 1 black, drawn into 2 x 2 (the scale of
  // level 1): MipFilter None uses level 0 only; Point picks level 1; Linear blends toward it.
  TextureDesc desc;
  desc.width = desc.height = 4;
  desc.levels = 2;
  TextureHandle tex;
  ASSERT_EQ(kOk, Dev().CreateTexture(desc, &tex));
  made_.push_back(tex);
  for (uint32_t level = 0; level < 2; ++level) {
    LockedRect lr;
    ASSERT_EQ(kOk, Dev().LockRect(tex, level, &lr, 0));
    uint32_t n = level ? 4 : 16;
    for (uint32_t i = 0; i < n; ++i) static_cast<uint32_t*>(lr.bits)[i] = level ? 0xFF000000u : 0xFFFFFFFFu;
    Dev().UnlockRect(tex, level);
  }
  TextureHandle rt = Target(2, 2);
  struct Case {
    Filter mip;
    int red;
  } cases[] = {{Filter::None, 255}, {Filter::Point, 0}, {Filter::Linear, 0}};
  Dev().SetTexture(0, tex);
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.mip));
    Bind(rt);
    Dev().SetSamplerState(0, SamplerState::MipFilter, U(c.mip));
    Draw(FullScreenQuad());
    EXPECT_NEAR(c.red, RedBytes(rt, 2, 2)[0], 1);
  }
  // Level of detail 1 exactly: linear mip filtering equals point; MaxMipLevel 1 keeps it there.
  Dev().SetSamplerState(0, SamplerState::MipFilter, U(Filter::None));
  Dev().SetSamplerState(0, SamplerState::MaxMipLevel, 1);
  Bind(rt);
  Draw(FullScreenQuad());
  EXPECT_EQ(255, RedBytes(rt, 2, 2)[0]);  // no mip mapping: level 0 whatever the clamp
  Dev().SetSamplerState(0, SamplerState::MaxMipLevel, 0);
}

TEST_F(PixelRules, TwoStageCombiner) {
  // Stage 0 selects the texture, stage 1 modulates the current colour by the texture factor.
  TextureHandle tex = Texture(1, 1, {ColorArgb(255, 200, 100, 50)});
  TextureHandle rt = Target(2, 2);
  Dev().SetTexture(0, tex);
  Dev().SetRenderState(RenderState::TextureFactor, ColorArgb(255, 128, 255, 0));
  struct Case {
    const char* name;
    TextureOp op1;
    float r, g, b;
  } cases[] = {{"stage 1 disabled", TextureOp::Disable, 200 / 255.0f, 100 / 255.0f, 50 / 255.0f},
               {"stage 1 modulates by the factor", TextureOp::Modulate, 200 / 255.0f * 128 / 255.0f, 100 / 255.0f, 0},
               {"stage 1 adds the factor", TextureOp::Add, 1.0f, 1.0f, 50 / 255.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bind(rt);
    Dev().SetTextureStageState(1, StageState::ColorOp, U(c.op1));
    Dev().SetTextureStageState(1, StageState::ColorArg1, kArgCurrent);
    Dev().SetTextureStageState(1, StageState::ColorArg2, kArgTFactor);
    Draw(FullScreenQuad());
    Pixel p = At(Read(Dev().GetSurfaceLevel(rt)), 2, 1, 1);
    EXPECT_NEAR(c.r, p.r, 1.5f * kByte);
    EXPECT_NEAR(c.g, p.g, 1.5f * kByte);
    EXPECT_NEAR(c.b, p.b, 1.5f * kByte);
  }
}

TEST_F(PixelRules, EveryStageSetUpDrawsTheSameInTheSpecialisedAndTheGenericBuiltInProgram) {
  // The built-in program is specialised to each stage set-up it meets, up to a bound, and the
  // generic form draws the rest: 96 set-ups that differ only in arguments the operation does
  // not read must all give the texture factor, in whichever form draws them.
  TextureHandle tex = Texture(1, 1, {ColorArgb(255, 10, 20, 30)});
  TextureHandle rt = Target(2, 2);
  Dev().SetTexture(0, tex);
  const uint32_t args[] = {kArgDiffuse, kArgCurrent, kArgTexture, kArgTFactor, kArgSpecular, kArgTemp};
  const uint32_t mods[] = {0, kArgComplement, kArgAlphaReplicate, kArgComplement | kArgAlphaReplicate};
  Dev().SetTextureStageState(0, StageState::ColorOp, U(TextureOp::SelectArg1));
  Dev().SetTextureStageState(0, StageState::ColorArg1, kArgTFactor);
  Dev().SetTextureStageState(0, StageState::AlphaOp, U(TextureOp::SelectArg1));
  Dev().SetTextureStageState(0, StageState::AlphaArg1, kArgTFactor);
  for (int i = 0; i < 96; ++i) {
    SCOPED_TRACE(i);
    Dev().SetTextureStageState(0, StageState::ColorArg2, args[i % 6] | mods[(i / 6) % 4]);
    Dev().SetTextureStageState(0, StageState::AlphaArg2, args[(i / 24) % 4]);
    const int r = 2 * i, g = 255 - i, b = (7 * i) % 256;
    Dev().SetRenderState(RenderState::TextureFactor, ColorArgb(255, r, g, b));
    Bind(rt);
    Draw(FullScreenQuad());
    Pixel p = At(Read(Dev().GetSurfaceLevel(rt)), 2, 1, 1);
    EXPECT_NEAR(r / 255.0f, p.r, 0.5f * kByte);
    EXPECT_NEAR(g / 255.0f, p.g, 0.5f * kByte);
    EXPECT_NEAR(b / 255.0f, p.b, 0.5f * kByte);
  }
}

TEST_F(PixelRules, TheBuiltInProgramThatDrawsHasItsStageSetUpAsConstants) {
  // A specialised copy reads its operations from constants: the program in use after a
  // fixed-function draw has no stage-operation uniforms, but still those of the alpha test.
  TextureHandle rt = Target(2, 2);
  Bind(rt);
  UseDiffuse();
  Draw(FullScreenQuad());
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  ASSERT_NE(0, program);
  EXPECT_EQ(-1, glGetUniformLocation(static_cast<GLuint>(program), "dp_ColorOps"));
  EXPECT_EQ(-1, glGetUniformLocation(static_cast<GLuint>(program), "dp_TextureMask"));
  EXPECT_NE(-1, glGetUniformLocation(static_cast<GLuint>(program), "dp_AlphaTest"));
}

TEST_F(PixelRules, SrgbWriteAndSampling) {
  // Linear 0.5 written with SrgbWriteEnable is stored as 0xBC; a texel 0xBC sampled with
  // SrgbTexture reads back about 0.503; both are off by default.
  TextureHandle rt = Target(2, 2);
  UseDiffuse();
  TextureHandle half = Texture(1, 1, {ColorArgb(255, 0x80, 0x80, 0x80)});
  Bind(rt);
  Dev().SetTexture(0, half);
  Dev().SetTextureStageState(0, StageState::ColorArg1, kArgTexture);
  Dev().SetRenderState(RenderState::SrgbWriteEnable, 1);
  Draw(FullScreenQuad());
  Dev().SetRenderState(RenderState::SrgbWriteEnable, 0);
  EXPECT_EQ(0xBC, RedBytes(rt, 2, 2)[0]);
  Draw(PixelQuad(1, 0, 2, 2, 2, 2));
  EXPECT_EQ(0x80, RedBytes(rt, 2, 2)[1]);

  TextureHandle encoded = Texture(1, 1, {ColorArgb(255, 0xBC, 0xBC, 0xBC)});
  TextureHandle frt = Target(2, 2, Format::A32B32G32R32F);
  Bind(frt);
  Dev().SetTexture(0, encoded);
  Dev().SetSamplerState(0, SamplerState::SrgbTexture, 1);
  Draw(FullScreenQuad());
  EXPECT_NEAR(0.5029f, At(Read(Dev().GetSurfaceLevel(frt)), 2, 0, 0).r, 0.002f);
  Dev().SetSamplerState(0, SamplerState::SrgbTexture, 0);
  Draw(FullScreenQuad());
  EXPECT_NEAR(0xBC / 255.0f, At(Read(Dev().GetSurfaceLevel(frt)), 2, 0, 0).r, 1e-6f);
}

TEST_F(PixelRules, AlphaTestOfTheBuiltInProgram) {
  // Reference 128 against alphas 127, 128 and 129 (the classic compare on the 0..255 scale).
  struct Case {
    Cmp func;
    bool pass[3];
  } cases[] = {{Cmp::Never, {0, 0, 0}},   {Cmp::Less, {1, 0, 0}},     {Cmp::Equal, {0, 1, 0}},
               {Cmp::LessEqual, {1, 1, 0}}, {Cmp::Greater, {0, 0, 1}}, {Cmp::NotEqual, {1, 0, 1}},
               {Cmp::GreaterEqual, {0, 1, 1}}, {Cmp::Always, {1, 1, 1}}};
  TextureHandle rt = Target(3, 1);
  UseDiffuse();
  for (const Case& c : cases) {
    SCOPED_TRACE(U(c.func));
    Bind(rt);
    Dev().SetRenderState(RenderState::AlphaTestEnable, 1);
    Dev().SetRenderState(RenderState::AlphaRef, 128);
    Dev().SetRenderState(RenderState::AlphaFunc, U(c.func));
    for (int i = 0; i < 3; ++i) Draw(PixelQuad(i, 0, i + 1, 1, 3, 1, ColorArgb(127 + i, 255, 255, 255)));
    std::vector<int> red = RedBytes(rt, 3, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.pass[i] ? 255 : 0, red[i]) << "alpha " << 127 + i;
  }
}

}  // namespace

namespace {

TEST(PresentRules, BackBufferOfAnotherSizeIsStretchedLinearly) {
  // A 2 x 1 back buffer (black, white) shown in the 64 x 64 window: the classic present
  // filters, so the window row holds greys between the two, not only black and white.
  Device& d = Dev();
  PresentParameters small = d.GetPresentParameters(), old = small;
  small.backBufferWidth = 2;
  small.backBufferHeight = 1;
  ASSERT_EQ(kOk, d.Reset(small));
  d.SetRenderTarget(0, d.GetBackBuffer());
  d.Clear(0, nullptr, kClearTarget, ColorArgb(255, 0, 0, 0), 1.0f, 0);
  Rect right{1, 0, 2, 1};
  d.ColorFill(d.GetBackBuffer(), &right, 0xFFFFFFFF);
  ASSERT_EQ(kOk, d.Present());
  // The window's framebuffer still holds the presented picture (the offscreen driver keeps it).
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  std::vector<uint8_t> row(64 * 4);
  glReadPixels(0, 32, 64, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  int greys = 0;
  for (int x = 0; x < 64; ++x) greys += row[x * 4] > 10 && row[x * 4] < 245;
  EXPECT_GT(greys, 8) << "left " << int(row[0]) << " right " << int(row[63 * 4]);
  EXPECT_LT(row[0], 10);
  EXPECT_GT(row[63 * 4], 245);
  ASSERT_EQ(kOk, d.Reset(old));
}

TEST(PresentRules, HeadlessPresentLeavesTheWindowAlone) {
  // Show red through the ordinary device, then present green from a headless one on the same
  // window: the window keeps red (a headless present neither copies nor swaps).
  Device& d = Dev();
  d.SetRenderTarget(0, d.GetBackBuffer());
  d.Clear(0, nullptr, kClearTarget, ColorArgb(255, 255, 0, 0), 1.0f, 0);
  ASSERT_EQ(kOk, d.Present());
  auto windowRed = [] {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint8_t px[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return static_cast<int>(px[0]);
  };
  ASSERT_EQ(255, windowRed());
  {
    DeviceOptions headless;
    headless.presentToWindow = false;
    std::string error;
    std::unique_ptr<GlDevice> other = GlDevice::Create(TestWindow(), d.GetPresentParameters(), &error, headless);
    ASSERT_NE(nullptr, other) << error;
    other->Clear(0, nullptr, kClearTarget, ColorArgb(255, 0, 255, 0), 1.0f, 0);
    ASSERT_EQ(kOk, other->Present());
    EXPECT_EQ(255, windowRed());
    std::vector<uint8_t> back;
    ASSERT_EQ(kOk, other->ReadSurface8(other->GetBackBuffer(), &back));
    EXPECT_EQ(255, back[1]);  // the picture is in the back buffer
  }
  Dev().MakeCurrent();
}

}  // namespace
