// Pixel tests of GlDevice on llvmpipe: each draws a tiny picture and checks the pixels that
// tell the classic API's behaviour apart from plain GL's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl_test_support.h"

using namespace gfx;
using namespace gfxtest;

namespace {

// One step of an 8-bit colour channel. Tests that compare blended or filtered 8-bit results allow
// 1.5 of these, so a result rounded to the neighbouring step still passes, while one two steps off
// fails.
constexpr float kByte = 1.0f / 255.0f;

// Hands the vertices over straight from memory, without a vertex buffer. The count is divided by
// 3, so the list must hold whole triangles. It sets no vertex format and relies on the one already
// in force on the device. A failed ASSERT here leaves only this helper; the calling test carries
// on.
void DrawQuad(const std::vector<Vertex>& q) {
  ASSERT_EQ(kOk, Dev().DrawPrimitiveUP(PrimitiveType::TriangleList, static_cast<uint32_t>(q.size() / 3), q.data(),
                                          sizeof(Vertex)));
}

class GlDeviceTest : public DeviceTest {};

// Clears the whole target to blue with depth 1, then a small viewport to red with depth 0.25.
// Colour is checked by reading back; depth cannot be read that way, so a quad drawn between the
// two depths makes it visible.
TEST_F(GlDeviceTest, ClearHonoursTheViewportForColourAndDepth) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(8, 8);
  SurfaceHandle depth;
  ASSERT_EQ(kOk, d.CreateDepthStencilSurface(8, 8, Format::D24S8, &depth));
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetDepthStencilSurface(depth);
  d.Clear(0, nullptr, kClearTarget | kClearZBuffer, ColorArgb(255, 0, 0, 255), 1.0f, 0);
  // x 2, y 3, width 4, height 2: columns 2 to 5 and rows 3 to 4, the same half-open ranges that
  // `inside` tests below.
  d.SetViewport({2, 3, 4, 2, 0.0f, 1.0f});
  d.Clear(0, nullptr, kClearTarget | kClearZBuffer, ColorArgb(255, 255, 0, 0), 0.25f, 0);
  std::vector<float> px = Read(d.GetSurfaceLevel(rt));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      Pixel p = At(px, 8, x, y);
      EXPECT_EQ(inside ? 1.0f : 0.0f, p.r) << x << "," << y;
      EXPECT_EQ(inside ? 0.0f : 1.0f, p.b) << x << "," << y;
    }
  // Depth: a green quad at z 0.5 with LESS passes only where the depth is still 1.
  d.SetViewport({0, 0, 8, 8, 0.0f, 1.0f});
  // The viewport goes back to the full target first, otherwise the quad would be confined to the
  // small rectangle and the outside pixels could not turn green.
  d.SetRenderState(RenderState::ZEnable, kZTrue);
  d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::Less));
  d.SetTextureStageState(0, StageState::ColorArg1, kArgDiffuse);
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgDiffuse);
  DrawQuad(FullScreenQuad(0.5f, ColorArgb(255, 0, 255, 0)));
  px = Read(d.GetSurfaceLevel(rt));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      // Inside, 0.5 < 0.25 fails and the red stays, so green is 0. Outside, 0.5 < 1 passes and
      // green is 1.
      EXPECT_EQ(inside ? 0.0f : 1.0f, At(px, 8, x, y).g) << x << "," << y;
    }
  // The depth surface was made directly on the device and not through the fixture's helpers, so
  // the test unbinds it and then destroys it itself.
  d.SetDepthStencilSurface({});
  d.DestroySurface(depth);
}

// Draws a flat quad once per operation and compares one pixel with the same formula worked out on
// the CPU. Texel, diffuse and factor differ in every colour channel, so a swapped argument or
// channel shows up as a wrong value.
TEST_F(GlDeviceTest, StageZeroOperations) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(4, 4);
  const uint32_t texel = ColorArgb(128, 200, 100, 50);
  const uint32_t diffuse = ColorArgb(64, 100, 200, 255);
  const uint32_t tfactor = ColorArgb(255, 10, 20, 30);
  TextureHandle tex = Texture(1, 1, {texel});
  // Takes one channel of a packed ARGB colour as 0..1: shift 24 is alpha, 16 red, 8 green, 0 blue.
  // For the texel, shift 16 gives 200 / 255, about 0.784.
  auto ch = [](uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0f; };
  // The expected values follow the operation's formula. ADD goes past 1 in all three channels (red
  // 200 + 100, green 100 + 200, blue 50 + 255), so each must clamp. BLENDDIFFUSEALPHA weighs by
  // the diffuse alpha 64 / 255: red is 200 * 0.251 + 10 * 0.749, about 57.7 of 255. At stage 0
  // "current" has no earlier stage to come from and is expected to equal the diffuse colour.
  struct Case {
    const char* name;
    TextureOp op;
    uint32_t arg1, arg2;
    float r, g, b;  // expected colour
  } cases[] = {
      {"SELECTARG1 texture", TextureOp::SelectArg1, kArgTexture, kArgDiffuse, ch(texel, 16), ch(texel, 8), ch(texel, 0)},
      {"SELECTARG2 diffuse", TextureOp::SelectArg2, kArgTexture, kArgDiffuse, ch(diffuse, 16), ch(diffuse, 8),
       ch(diffuse, 0)},
      {"SELECTARG1 current", TextureOp::SelectArg1, kArgCurrent, kArgTexture, ch(diffuse, 16), ch(diffuse, 8),
       ch(diffuse, 0)},
      {"SELECTARG1 tfactor", TextureOp::SelectArg1, kArgTFactor, kArgTexture, ch(tfactor, 16), ch(tfactor, 8),
       ch(tfactor, 0)},
      {"MODULATE", TextureOp::Modulate, kArgTexture, kArgCurrent, ch(texel, 16) * ch(diffuse, 16),
       ch(texel, 8) * ch(diffuse, 8), ch(texel, 0) * ch(diffuse, 0)},
      {"ADD saturates", TextureOp::Add, kArgTexture, kArgDiffuse, std::fmin(1.0f, ch(texel, 16) + ch(diffuse, 16)),
       std::fmin(1.0f, ch(texel, 8) + ch(diffuse, 8)), std::fmin(1.0f, ch(texel, 0) + ch(diffuse, 0))},
      {"BLENDDIFFUSEALPHA", TextureOp::BlendDiffuseAlpha, kArgTexture, kArgTFactor,
       ch(texel, 16) * ch(diffuse, 24) + ch(tfactor, 16) * (1 - ch(diffuse, 24)),
       ch(texel, 8) * ch(diffuse, 24) + ch(tfactor, 8) * (1 - ch(diffuse, 24)),
       ch(texel, 0) * ch(diffuse, 24) + ch(tfactor, 0) * (1 - ch(diffuse, 24))},
  };
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetTexture(0, tex);
  d.SetRenderState(RenderState::TextureFactor, tfactor);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(c.op));
    d.SetTextureStageState(0, StageState::ColorArg1, c.arg1);
    d.SetTextureStageState(0, StageState::ColorArg2, c.arg2);
    DrawQuad(FullScreenQuad(0.5f, diffuse));
    // Texel and vertex colour are the same over the whole quad, so any one pixel stands for all of
    // them.
    Pixel p = At(Read(d.GetSurfaceLevel(rt)), 4, 1, 2);
    EXPECT_NEAR(c.r, p.r, 1.5f * kByte);
    EXPECT_NEAR(c.g, p.g, 1.5f * kByte);
    EXPECT_NEAR(c.b, p.b, 1.5f * kByte);
  }
  // Alpha runs its own operation: MODULATE(texture, diffuse) of the alphas.
  d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
  d.SetTextureStageState(0, StageState::AlphaArg1, kArgTexture);
  d.SetTextureStageState(0, StageState::AlphaArg2, kArgDiffuse);
  DrawQuad(FullScreenQuad(0.5f, diffuse));
  // 128 / 255 * 64 / 255 is about 0.126, or 32 of 255. Alpha taken from the colour operation or
  // from a single argument would miss this by far.
  EXPECT_NEAR(ch(texel, 24) * ch(diffuse, 24), At(Read(d.GetSurfaceLevel(rt)), 4, 0, 0).a, 1.5f * kByte);
  // Without a texture the stage samples white, so MODULATE shows the diffuse.
  d.SetTexture(0, {});
  // The loop leaves the operation at BLENDDIFFUSEALPHA with the factor as second argument, so
  // operation and arguments are all set again. With white as the texture, green is 1 * 200 / 255.
  d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  d.SetTextureStageState(0, StageState::ColorArg1, kArgTexture);
  d.SetTextureStageState(0, StageState::ColorArg2, kArgCurrent);
  DrawQuad(FullScreenQuad(0.5f, diffuse));
  EXPECT_NEAR(ch(diffuse, 8), At(Read(d.GetSurfaceLevel(rt)), 4, 3, 3).g, 1.5f * kByte);
}

// The cull mode names the winding that is thrown away: CCW keeps clockwise triangles, CW keeps the
// others, None keeps both. All six combinations are drawn, because a flipped y axis in the GL
// mapping would swap the two windings.
TEST_F(GlDeviceTest, EachWindingUnderEachCullMode) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(8, 8);
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetTextureStageState(0, StageState::ColorArg1, kArgDiffuse);
  const uint32_t white = 0xFFFFFFFF;
  // Upper-left half of the target; clockwise on screen (y down) is TL -> TR -> BL.
  std::vector<Vertex> cw = {{-1, 1, 0.5f, white, 0, 0}, {1, 1, 0.5f, white, 0, 0}, {-1, -1, 0.5f, white, 0, 0}};
  // Swapping the last two corners reverses the winding but covers the same pixels, so both lists
  // can be checked at one place.
  std::vector<Vertex> ccw = {cw[0], cw[2], cw[1]};
  struct Case {
    Cull cull;
    bool clockwise;
    bool drawn;
  } cases[] = {{Cull::None, true, true},  {Cull::None, false, true}, {Cull::CCW, true, true},
               {Cull::CCW, false, false}, {Cull::CW, true, false},   {Cull::CW, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cull " << static_cast<int>(c.cull) << " clockwise " << c.clockwise);
    // Cleared for each case, otherwise a triangle from the case before would still be there and a
    // culled one would look drawn.
    d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(c.cull));
    DrawQuad(c.clockwise ? cw : ccw);
    // Pixel (1, 1) lies well inside the upper-left half, away from the diagonal, so edge rules
    // play no part.
    EXPECT_EQ(c.drawn ? 1.0f : 0.0f, At(Read(d.GetSurfaceLevel(rt)), 8, 1, 1).r);
  }
}

TEST_F(GlDeviceTest, OneToOneCopyReproducesHalfPixelSampling) {
  // A quad over the whole target samples each pixel at the texel corner above-left of it:
  // with linear filtering pixel (x, y) is the mean of texels x-1..x and y-1..y (clamped).
  gfx::Device& d = Dev();
  std::vector<uint32_t> texels(16);
  // Red rises by 20 per column and 60 per row, up to 240 at (3, 3), so it stays within a byte and
  // a shift in x can be told from one in y.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) texels[y * 4 + x] = ColorArgb(255, 20 * x + 60 * y, 0, 0);
  TextureHandle tex = Texture(4, 4, texels);
  TextureHandle rt = Target(4, 4);
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetTexture(0, tex);
  d.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  d.SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  DrawQuad(FullScreenQuad());
  std::vector<float> px = Read(d.GetSurfaceLevel(rt));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      // Pixel (2, 1) gives 20 * 1.5 + 60 * 0.5 = 60, the mean of texels 20, 40, 80 and 100. In
      // column 0 or row 0 the term is -0.5, which fmax lifts to 0: both samples fall on the edge
      // texel. Subtracting a float also keeps the unsigned x and y from wrapping at 0.
      float expected = 20.0f * std::fmax(x - 0.5f, 0.0f) + 60.0f * std::fmax(y - 0.5f, 0.0f);
      EXPECT_NEAR(expected, At(px, 4, x, y).r * 255.0f, 1.5f) << x << "," << y;
    }
}

TEST_F(GlDeviceTest, SettingTargetZeroResetsTheViewport) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(16, 8);
  // A viewport that differs from the expected one in every field, depth range included, so a field
  // that is not reset shows up.
  d.SetViewport({1, 1, 2, 2, 0.25f, 0.5f});
  ASSERT_EQ(kOk, d.SetRenderTarget(0, d.GetSurfaceLevel(rt)));
  EXPECT_EQ((Viewport{0, 0, 16, 8, 0.0f, 1.0f}), d.GetViewport());
  // GetViewport only tells what the device remembers. The clear shows that the new viewport also
  // takes effect, by reaching both opposite corners, (0, 0) and (15, 7).
  d.Clear(0, nullptr, kClearTarget, ColorArgb(255, 0, 255, 0), 1.0f, 0);
  std::vector<float> px = Read(d.GetSurfaceLevel(rt));
  EXPECT_EQ(1.0f, At(px, 16, 0, 0).g);
  EXPECT_EQ(1.0f, At(px, 16, 15, 7).g);
  // Other indices leave the viewport alone.
  d.SetViewport({1, 1, 2, 2, 0.0f, 1.0f});
  TextureHandle rt1 = Target(16, 8);
  d.SetRenderTarget(1, d.GetSurfaceLevel(rt1));
  // Had target 1 reset the viewport as target 0 does, the width would now be 16.
  EXPECT_EQ(2u, d.GetViewport().width);
}

// Adds the second stream's offset to the position in clip units, where 2 spans the whole target.
// The pixel offset is multiplied by w so that it stays the same size on screen after the divide by
// w. The tests here never set that uniform.
const char* kMrtVertex = R"(#version 450 core
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec2 a_Offset;   // per instance
uniform vec2 dp_PixelOffset;
void main() {
  gl_Position = vec4(a_Position.xy + a_Offset, a_Position.z, 1.0);
  gl_Position.xy += dp_PixelOffset * gl_Position.w;
}
)";

// Writes a different uniform to each of four outputs, so a mixed-up target shows a wrong value.
// Binding 1 is the slot the tests pass to SetUniformBlock, and Globals must match the block's
// layout.
const char* kMrtFragment = R"(#version 450 core
layout(std140, binding = 1) uniform Globals { vec4 g_Colour0; vec4 g_Colour1; vec4 g_Pair; float g_Single; };
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
layout(location = 2) out vec4 o2;
layout(location = 3) out vec4 o3;
void main() {
  o0 = g_Colour0;
  o1 = g_Colour1;
  o2 = g_Pair;
  o3 = vec4(g_Single);
}
)";

// Builds the program shared by the target and instancing tests. Shader locations 0 and 1 are tied
// to position 0 and texture coordinate 1, the usages the tests' vertex declarations must offer. A
// failed build is reported with its log, but the handle is still returned and the test goes on.
// The caller destroys the program.
ProgramHandle MrtProgram() {
  ProgramDesc pd;
  pd.vertexGlsl = kMrtVertex;
  pd.fragmentGlsl = kMrtFragment;
  pd.inputs = {{0, DeclUsage::Position, 0}, {1, DeclUsage::TexCoord, 1}};
  pd.debugName = "mrt";
  std::string log;
  ProgramHandle p = Dev().CreateProgram(pd, &log);
  EXPECT_TRUE(p) << log;
  return p;
}

// Mirrors the fragment shader's std140 block: vec4s at bytes 0, 16 and 32, the float at 48.
// `single` has four floats to fill the block up to 64 bytes; the shader reads only the first.
struct Globals {
  float colour0[4], colour1[4], pair[4], single[4];
};

// One indexed draw writes four targets at once, each with its own format. Values below 0 and above
// 1 go to the float targets, where clamping or 8-bit storage on the way would change them.
TEST_F(GlDeviceTest, FourTargetsOfDifferentFormats) {
  gfx::Device& d = Dev();
  TextureHandle rts[4] = {Target(4, 4, Format::A8R8G8B8), Target(4, 4, Format::A16B16G16R16F),
                          Target(4, 4, Format::G32R32F), Target(4, 4, Format::R32F)};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kOk, d.SetRenderTarget(i, d.GetSurfaceLevel(rts[i])));
  ProgramHandle p = MrtProgram();
  d.SetProgram(p);
  Globals g = {{1, 0, 0.5f, 1}, {1.5f, -2, 0.25f, 4}, {2.5f, -3.25f, 9, 9}, {7.125f, 0, 0, 0}};
  d.SetUniformBlock(1, &g, sizeof g);
  VertexDeclHandle decl;
  ASSERT_EQ(kOk, d.CreateVertexDeclaration({{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                            {1, 0, DeclType::Float2, DeclUsage::TexCoord, 1}},
                                           &decl));
  d.SetVertexDeclaration(decl);
  // Draw through vertex and index buffers with one instance (offset 0).
  VertexBufferHandle vb, inst;
  IndexBufferHandle ib;
  float quad[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
  // The corners are top left, top right, bottom left, bottom right. Both triangles (0, 1, 2 and 2,
  // 1, 3) run clockwise on screen, so they are culled or kept together.
  uint16_t idx[] = {0, 1, 2, 2, 1, 3};
  float offsets[8] = {};  // not instanced here: one (zero) offset per vertex
  void* mem;
  ASSERT_EQ(kOk, d.CreateVertexBuffer(sizeof quad, 0, Pool::Managed, &vb));
  d.LockVertexBuffer(vb, 0, 0, &mem, 0);
  std::memcpy(mem, quad, sizeof quad);
  d.UnlockVertexBuffer(vb);
  ASSERT_EQ(kOk, d.CreateVertexBuffer(sizeof offsets, 0, Pool::Managed, &inst));
  d.LockVertexBuffer(inst, 0, 0, &mem, 0);
  std::memcpy(mem, offsets, sizeof offsets);
  d.UnlockVertexBuffer(inst);
  ASSERT_EQ(kOk, d.CreateIndexBuffer(sizeof idx, 0, IndexFormat::Index16, Pool::Managed, &ib));
  d.LockIndexBuffer(ib, 0, 0, &mem, 0);
  std::memcpy(mem, idx, sizeof idx);
  d.UnlockIndexBuffer(ib);
  // The strides follow the declaration: three floats of position are 12 bytes, two floats of
  // offset are 8. Four vertices of 8 bytes use up exactly the eight floats in `offsets`.
  d.SetStreamSource(0, vb, 0, 12);
  d.SetStreamSource(1, inst, 0, 8);
  d.SetIndices(ib);
  ASSERT_EQ(kOk, d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2));

  Pixel p0 = At(Read(d.GetSurfaceLevel(rts[0])), 4, 2, 2);
  EXPECT_EQ(1.0f, p0.r);
  // 0.5 is 127.5 steps of 255 and has no exact 8-bit value, so either neighbour is accepted. The
  // float targets below are compared exactly, since a half or full float holds those values
  // without rounding.
  EXPECT_NEAR(0.5f, p0.b, kByte);
  Pixel p1 = At(Read(d.GetSurfaceLevel(rts[1])), 4, 2, 2);
  EXPECT_EQ(1.5f, p1.r);
  EXPECT_EQ(-2.0f, p1.g);
  EXPECT_EQ(0.25f, p1.b);
  EXPECT_EQ(4.0f, p1.a);
  Pixel p2 = At(Read(d.GetSurfaceLevel(rts[2])), 4, 2, 2);
  // This format holds red and green only, so the two 9s in `pair` have nowhere to go and are not
  // checked.
  EXPECT_EQ(2.5f, p2.r);
  EXPECT_EQ(-3.25f, p2.g);
  EXPECT_EQ(7.125f, At(Read(d.GetSurfaceLevel(rts[3])), 4, 0, 3).r);

  // Program and streams are unbound before they are destroyed, so the device, which later tests
  // share, is not left pointing at them.
  d.SetProgram({});
  d.SetStreamSource(0, {}, 0, 0);
  d.SetStreamSource(1, {}, 0, 0);
  d.DestroyProgram(p);
  d.DestroyVertexBuffer(vb);
  d.DestroyVertexBuffer(inst);
  d.DestroyIndexBuffer(ib);
  d.DestroyVertexDeclaration(decl);
}

// One draw call must produce two copies of a quad, each moved by its own entry in the second
// stream. Columns tell the outcome: a missing second instance leaves columns 4 and 5 black.
TEST_F(GlDeviceTest, StreamFrequencyInstancingDrawsEveryInstance) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(8, 4, Format::A8R8G8B8);
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  ProgramHandle p = MrtProgram();
  d.SetProgram(p);
  Globals g = {{0, 1, 0, 1}, {}, {}, {}};
  d.SetUniformBlock(1, &g, sizeof g);
  VertexDeclHandle decl;
  d.CreateVertexDeclaration({{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                             {1, 0, DeclType::Float2, DeclUsage::TexCoord, 1}},
                            &decl);
  d.SetVertexDeclaration(decl);
  // A quad over the left quarter, drawn at offsets 0 and +1 (clip units): columns 0-1 and 4-5.
  float quad[] = {-1, 1, 0.5f, -0.5f, 1, 0.5f, -1, -1, 0.5f, -0.5f, -1, 0.5f};
  // Two entries, (0, 0) and (1, 0). One clip unit is half of the 8 pixel width, so the second copy
  // lands 4 columns to the right.
  float offsets[] = {0, 0, 1, 0};
  uint16_t idx[] = {0, 1, 2, 2, 1, 3};
  VertexBufferHandle vb, inst;
  IndexBufferHandle ib;
  void* mem;
  d.CreateVertexBuffer(sizeof quad, 0, Pool::Managed, &vb);
  d.LockVertexBuffer(vb, 0, 0, &mem, 0);
  std::memcpy(mem, quad, sizeof quad);
  d.UnlockVertexBuffer(vb);
  d.CreateVertexBuffer(sizeof offsets, 0, Pool::Managed, &inst);
  d.LockVertexBuffer(inst, 0, 0, &mem, 0);
  std::memcpy(mem, offsets, sizeof offsets);
  d.UnlockVertexBuffer(inst);
  d.CreateIndexBuffer(sizeof idx, 0, IndexFormat::Index16, Pool::Managed, &ib);
  d.LockIndexBuffer(ib, 0, 0, &mem, 0);
  std::memcpy(mem, idx, sizeof idx);
  d.UnlockIndexBuffer(ib);
  d.SetStreamSource(0, vb, 0, 12);
  // Stream 0 carries the indexed geometry and the number of instances, here 2. Stream 1 below
  // moves on by one entry per instance. Read per vertex instead, its two entries would not last
  // for the quad's four vertices.
  d.SetStreamSourceFreq(0, kStreamIndexedData | 2);
  d.SetStreamSource(1, inst, 0, 8);
  d.SetStreamSourceFreq(1, kStreamInstanceData | 1);
  d.SetIndices(ib);
  ASSERT_EQ(kOk, d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2));
  std::vector<float> px = Read(d.GetSurfaceLevel(rt));
  // The quad spans x -1 to -0.5, a quarter of 8 pixels: columns 0 and 1, then 4 and 5 for the
  // second copy.
  float expected[8] = {1, 1, 0, 0, 1, 1, 0, 0};
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(expected[x], At(px, 8, x, 1).g) << x;
  // Back to one element per vertex, so that the instancing does not carry over to later draws on
  // the shared device.
  d.SetStreamSourceFreq(0, 1);
  d.SetStreamSourceFreq(1, 1);
  d.SetStreamSource(0, {}, 0, 0);
  d.SetStreamSource(1, {}, 0, 0);
  d.SetProgram({});
  d.DestroyProgram(p);
  d.DestroyVertexBuffer(vb);
  d.DestroyVertexBuffer(inst);
  d.DestroyIndexBuffer(ib);
  d.DestroyVertexDeclaration(decl);
}

// The vertex shader is sound and the fragment shader uses an undeclared name. Creation must return
// an empty handle, and the log must hold both the program's debug name and the offending
// identifier, so a reader can tell which program failed and why.
TEST_F(GlDeviceTest, ProgramErrorsComeBackWithTheLog) {
  ProgramDesc pd;
  pd.vertexGlsl = kMrtVertex;
  pd.fragmentGlsl = "#version 450 core\nvoid main() { undefined_thing = 1; }\n";
  pd.debugName = "broken";
  std::string log;
  EXPECT_FALSE(Dev().CreateProgram(pd, &log));
  EXPECT_NE(std::string::npos, log.find("broken")) << log;
  EXPECT_NE(std::string::npos, log.find("undefined_thing")) << log;
}

TEST_F(GlDeviceTest, ColorFillIgnoresTheViewport) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(4, 4, Format::A16B16G16R16F);
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetViewport({0, 0, 1, 1, 0.0f, 1.0f});
  ASSERT_EQ(kOk, d.ColorFill(d.GetSurfaceLevel(rt), nullptr, ColorArgb(255, 128, 0, 255)));
  std::vector<float> px = Read(d.GetSurfaceLevel(rt));
  // Indices 0, 5 and 15 are pixels (0, 0), (1, 1) and (3, 3). Only the first lies in the 1 x 1
  // viewport; the other two prove that the fill went past it.
  for (uint32_t i : {0u, 5u, 15u}) {
    Pixel p = At(px, 4, i % 4, i / 4);
    EXPECT_NEAR(128.0f / 255.0f, p.r, 1e-3f);
    EXPECT_EQ(1.0f, p.b);
  }
  // Left 1, top 2, right 3, bottom 3, with right and bottom excluded: pixels (1, 2) and (2, 2).
  // The checks look at one pixel inside, one just past the right edge and one just above the top.
  Rect r{1, 2, 3, 3};
  d.ColorFill(d.GetSurfaceLevel(rt), &r, 0);
  px = Read(d.GetSurfaceLevel(rt));
  EXPECT_EQ(0.0f, At(px, 4, 2, 2).b);
  EXPECT_EQ(1.0f, At(px, 4, 3, 2).b);
  EXPECT_EQ(1.0f, At(px, 4, 1, 1).b);
}

TEST_F(GlDeviceTest, DynamicTextureBytesAreBlueGreenRedAlpha) {
  gfx::Device& d = Dev();
  TextureDesc desc;
  desc.width = 2;
  desc.height = 1;
  desc.usage = kUsageDynamic;
  desc.pool = Pool::Default;
  TextureHandle tex;
  ASSERT_EQ(kOk, d.CreateTexture(desc, &tex));
  // Created directly on the device, so it is added to the fixture's list to be destroyed with the
  // textures its helpers make.
  made_.push_back(tex);
  LockedRect lr;
  ASSERT_EQ(kOk, d.LockRect(tex, 0, &lr, kLockDiscard));
  // Two texels of 4 bytes with no padding, which lets the single 8 byte copy below fill the whole
  // row.
  EXPECT_EQ(8, lr.pitch);
  const uint8_t bytes[8] = {0x10, 0x20, 0x30, 0x40, 0xA0, 0xB0, 0xC0, 0xD0};
  std::memcpy(lr.bits, bytes, 8);
  d.UnlockRect(tex, 0);
  TextureHandle rt = Target(2, 1);
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetTexture(0, tex);
  DrawQuad(FullScreenQuad());
  std::vector<uint8_t> out;
  ASSERT_EQ(kOk, d.ReadSurface8(d.GetSurfaceLevel(rt), &out));
  // Read-back is in R, G, B, A order, so the first and third byte of each texel trade places: 10
  // 20 30 40 comes back as 30 20 10 40. Green and alpha stay where they are.
  const uint8_t rgba[8] = {0x30, 0x20, 0x10, 0x40, 0xC0, 0xB0, 0xA0, 0xD0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rgba[i], out[i]) << i;
}

// A viewport whose depth range is 0 to 0 must flatten all depth to 0, and not be taken as unset or
// empty. The second case, with the usual range, shows that the same two quads do give the other
// result.
TEST_F(GlDeviceTest, DepthRangeZeroToZeroWritesZeroDepth) {
  gfx::Device& d = Dev();
  TextureHandle rt = Target(4, 4);
  SurfaceHandle depth;
  ASSERT_EQ(kOk, d.CreateDepthStencilSurface(4, 4, Format::D24S8, &depth));
  d.SetRenderTarget(0, d.GetSurfaceLevel(rt));
  d.SetDepthStencilSurface(depth);
  d.SetTextureStageState(0, StageState::ColorArg1, kArgDiffuse);
  // Depth testing has to be on even for the first quad, which passes regardless: GL writes no
  // depth while the test is disabled.
  d.SetRenderState(RenderState::ZEnable, kZTrue);
  d.SetRenderState(RenderState::ZWriteEnable, 1);
  struct Case {
    float maxZ;
    bool secondPasses;
  } cases[] = {{0.0f, false}, {1.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxZ);
    d.SetViewport({0, 0, 4, 4, 0.0f, 1.0f});
    d.Clear(0, nullptr, kClearTarget | kClearZBuffer, 0, 1.0f, 0);
    // First quad at z 0.7 through the tested depth range.
    d.SetViewport({0, 0, 4, 4, 0.0f, c.maxZ});
    d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::Always));
    DrawQuad(FullScreenQuad(0.7f, ColorArgb(255, 255, 0, 0)));
    // Second quad, nearly at the front, passes LESS only if the first stored more than 0.01.
    d.SetViewport({0, 0, 4, 4, 0.0f, 1.0f});
    d.SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::Less));
    DrawQuad(FullScreenQuad(0.01f, ColorArgb(255, 0, 255, 0)));
    Pixel p = At(Read(d.GetSurfaceLevel(rt)), 4, 2, 1);
    // With maxZ 0 the first quad stores 0.7 * 0 = 0, so 0.01 < 0 fails and red stays. With maxZ 1
    // it stores 0.7, so 0.01 passes and the pixel turns green.
    EXPECT_EQ(c.secondPasses ? 1.0f : 0.0f, p.g);
    EXPECT_EQ(c.secondPasses ? 0.0f : 1.0f, p.r);
  }
  d.SetDepthStencilSurface({});
  d.DestroySurface(depth);
}

TEST_F(GlDeviceTest, BackBufferPresentsAndReadsTopRowFirst) {
  gfx::Device& d = Dev();
  d.SetRenderTarget(0, d.GetBackBuffer());
  d.Clear(0, nullptr, kClearTarget, ColorArgb(255, 0, 0, 255), 1.0f, 0);
  // Only the top row is cleared to red over the blue. GL counts rows from the bottom, so a missing
  // flip in the clear or the read-back would put the red row at the other end.
  d.SetViewport({0, 0, 64, 1, 0.0f, 1.0f});
  d.Clear(0, nullptr, kClearTarget, ColorArgb(255, 255, 0, 0), 1.0f, 0);
  std::vector<uint8_t> px;
  ASSERT_EQ(kOk, d.ReadSurface8(d.GetBackBuffer(), &px));
  EXPECT_EQ(255, px[0]);              // row 0 red
  EXPECT_EQ(255, px[64 * 4 + 2]);     // row 1 blue
  EXPECT_EQ(kOk, d.Present());
  d.WaitForGpu();
  // This test issues clears and no draws, so a count of 0 also requires that draws from earlier
  // tests are no longer included once the frame is presented.
  EXPECT_EQ(0u, d.GetFrameCounters().draws);
}

}  // namespace
