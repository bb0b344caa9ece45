// The contract both devices keep: the same calls are refused (with the "D3D ERROR" line and
// no change of state), the same state is kept, and the counters count the same things. Every
// case runs on GlDevice (real GL) and on RecordingDevice.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gl_test_support.h"
#include "platform/gfx/gl_device.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/debug.h"

using namespace gfx;

namespace {

// Holds two Device implementations to one set of expectations. DeviceContract takes a DeviceKind
// as its parameter and asks its getter for the device; SetUp brings the bindings to a known state,
// makes a few small resources and captures the debug lines, and TearDown undoes this. The
// parameterised tests cover refused calls, the side effects of setting target 0 and the cost of a
// repeated frame. One plain test runs the same frames on both devices and compares their counters
// directly.
struct DeviceKind {
  const char* name;
  std::function<Device&()> get;
};

// The lambda runs on the first call only, as the initialiser of the static, so each later call
// gets the same device with whatever state the last user left. It lives until the process ends.
RecordingDevice& Recording() {
  static RecordingDevice* d = [] {
    PresentParameters p;
    p.backBufferWidth = p.backBufferHeight = 64;
    return new RecordingDevice(p);
  }();
  return *d;
}

class DeviceContract : public ::testing::TestWithParam<DeviceKind> {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to remove it; a debug line written later
    // would otherwise reach a destroyed object.
    os::SetDebugSink([this](std::string_view line) { lines_.emplace_back(line); });
    Device& d = Dev();
    // Starts at 1 because target 0 refuses a null surface. Index 0 gets the back buffer instead,
    // which also resets the viewport and the scissor rectangle.
    for (int i = 1; i < kMaxRenderTargets; ++i) d.SetRenderTarget(i, {});
    d.SetRenderTarget(0, d.GetBackBuffer());
    d.SetDepthStencilSurface({});
    d.SetProgram({});
    for (int s = 0; s < kMaxSamplers; ++s) d.SetTexture(s, {});
    TextureDesc rt;
    rt.width = rt.height = 8;
    rt.usage = kUsageRenderTarget;
    // The default pool is needed by the Reset row of the refused calls, which expects a failure
    // while such a texture is alive.
    rt.pool = Pool::Default;
    ASSERT_EQ(kOk, d.CreateTexture(rt, &target_));
    // Usage stays at its default, so image_ serves as the texture that is refused as a render
    // target.
    TextureDesc plain;
    plain.width = plain.height = 8;
    ASSERT_EQ(kOk, d.CreateTexture(plain, &image_));
    ASSERT_EQ(kOk, d.CreateDepthStencilSurface(8, 8, Format::D24S8, &depth_));
    // Drops what the setup itself logged, so the tests see only lines of their own calls.
    lines_.clear();
  }
  // Target 0 and the depth surface are unbound before their resources are destroyed. Target 1 is
  // not touched here, so a test that binds it must clear it again.
  void TearDown() override {
    Device& d = Dev();
    d.SetRenderTarget(0, d.GetBackBuffer());
    d.SetDepthStencilSurface({});
    d.DestroyTexture(target_);
    d.DestroyTexture(image_);
    d.DestroySurface(depth_);
    os::SetDebugSink(nullptr);
  }
  Device& Dev() { return GetParam().get(); }
  // rfind with position 0 can match only at the start of a line, so a line that has the prefix
  // further in is not counted. Tests compare the count before and after a call.
  int ErrorLines() const {
    int n = 0;
    for (const auto& l : lines_)
      if (l.rfind("D3D ERROR ", 0) == 0) ++n;
    return n;
  }
  TextureHandle target_, image_;
  SurfaceHandle depth_;
  // Filled by the debug sink with every line, errors or not; ErrorLines picks out the errors.
  std::vector<std::string> lines_;
};

// Each row makes one call that must be refused. The rows share one device and run in order, so the
// declaration, indices or stream that a row sets up stay in place for the rows after it.
TEST_P(DeviceContract, RefusedCallsFailLogAndChangeNothing) {
  Device& d = Dev();
  struct Case {
    const char* name;
    std::function<Result(Device&)> call;
  } cases[] = {
      {"target 0 to a depth surface", [&](Device& x) { return x.SetRenderTarget(0, depth_); }},
      {"target to a texture that is not a render target",
       [&](Device& x) { return x.SetRenderTarget(1, x.GetSurfaceLevel(image_)); }},
      {"target index 4", [&](Device& x) { return x.SetRenderTarget(4, x.GetSurfaceLevel(target_)); }},
      {"target index -1", [&](Device& x) { return x.SetRenderTarget(-1, x.GetSurfaceLevel(target_)); }},
      {"target 0 null", [&](Device& x) { return x.SetRenderTarget(0, {}); }},
      {"unknown surface", [&](Device& x) { return x.SetRenderTarget(1, SurfaceHandle{999999}); }},
      {"depth surface that is a colour surface",
       [&](Device& x) { return x.SetDepthStencilSurface(x.GetSurfaceLevel(target_)); }},
      {"texture of a format the device lacks",
       [&](Device& x) {
         TextureDesc t;
         t.width = t.height = 4;
         t.format = static_cast<Format>(50);
         TextureHandle h;
         return x.CreateTexture(t, &h);
       }},
      {"texture with a depth format",
       [&](Device& x) {
         TextureDesc t;
         t.width = t.height = 4;
         t.format = Format::D24S8;
         TextureHandle h;
         return x.CreateTexture(t, &h);
       }},
      {"texture of size 0",
       [&](Device& x) {
         TextureDesc t;
         TextureHandle h;
         return x.CreateTexture(t, &h);
       }},
      {"texture beyond the size limit",
       [&](Device& x) {
         TextureDesc t;
         // The height is small, so the width of 32768 alone has to cause the refusal.
         t.width = 16384 * 2;
         t.height = 4;
         TextureHandle h;
         return x.CreateTexture(t, &h);
       }},
      {"depth surface of a colour format",
       [&](Device& x) {
         SurfaceHandle s;
         return x.CreateDepthStencilSurface(4, 4, Format::A8R8G8B8, &s);
       }},
      {"texture stage 16", [&](Device& x) { return x.SetTexture(16, image_); }},
      {"unknown texture", [&](Device& x) { return x.SetTexture(0, TextureHandle{999999}); }},
      {"stream 4", [&](Device& x) { return x.SetStreamSource(4, {}, 0, 0); }},
      {"stream frequency of stream 4", [&](Device& x) { return x.SetStreamSourceFreq(4, 1); }},
      {"lock of a render target",
       [&](Device& x) {
         LockedRect r;
         return x.LockRect(target_, 0, &r, 0);
       }},
      {"lock of a level the texture lacks",
       [&](Device& x) {
         // An 8x8 texture has at most four levels, 8, 4, 2 and 1 texels wide, so level 5 is out of
         // range however many were made.
         LockedRect r;
         return x.LockRect(image_, 5, &r, 0);
       }},
      {"unlock of what is not locked", [&](Device& x) { return x.UnlockRect(image_, 0); }},
      {"colour fill of a depth surface", [&](Device& x) { return x.ColorFill(depth_, nullptr, 0); }},
      {"read of a depth surface",
       [&](Device& x) {
         std::vector<float> px;
         return x.ReadSurface(depth_, &px);
       }},
      {"draw without a declaration",
       [&](Device& x) {
         // Clears the declaration first, since an earlier draw may have left one. The data itself
         // is in order: nine floats at a stride of 12 bytes make the three vertices of one
         // triangle.
         x.SetVertexDeclaration({});
         float v[9] = {};
         return x.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, 12);
       }},
      {"indexed draw without indices",
       [&](Device& x) {
         // Sets a valid vertex format so that the missing index buffer is the reason for the
         // refusal, not a missing declaration as in the row before.
         x.SetFVF(kFvfXyz);
         x.SetIndices({});
         return x.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1);
       }},
      {"draw from a stream without a buffer",
       [&](Device& x) {
         x.SetFVF(kFvfXyz);
         x.SetStreamSource(0, {}, 0, 0);
         return x.DrawPrimitive(PrimitiveType::TriangleList, 0, 1);
       }},
      {"declaration element on stream 4",
       [&](Device& x) {
         VertexDeclHandle h;
         VertexElement e;
         // The refusal has to come when the declaration is created, before any draw uses it.
         e.stream = 4;
         return x.CreateVertexDeclaration({e}, &h);
       }},
      {"reset with a default-pool texture alive", [&](Device& x) { return x.Reset(x.GetPresentParameters()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each row, so a row that does change something fails alone and does not make
    // the later rows fail too.
    SurfaceHandle target0 = d.GetRenderTarget(0), target1 = d.GetRenderTarget(1), depth = d.GetDepthStencilSurface();
    Viewport vp = d.GetViewport();
    int before = ErrorLines();
    EXPECT_EQ(kErrInvalidCall, c.call(d));
    // Exactly one new line: the refusal must not be silent or logged twice, and the preparing
    // calls inside a row must not log an error either.
    EXPECT_EQ(before + 1, ErrorLines());
    EXPECT_EQ(target0, d.GetRenderTarget(0));
    EXPECT_EQ(target1, d.GetRenderTarget(1));
    EXPECT_EQ(depth, d.GetDepthStencilSurface());
    EXPECT_EQ(vp, d.GetViewport());
  }
  // Guards the next line, as back() on an empty vector is undefined.
  ASSERT_FALSE(lines_.empty());
  // Builds "D3D ERROR " followed by the decimal error code and checks that the last captured line
  // begins with it.
  EXPECT_EQ(0u, lines_.back().rfind(std::to_string(kErrInvalidCall).insert(0, "D3D ERROR "), 0)) << lines_.back();
}

TEST_P(DeviceContract, TargetZeroResetsViewportAndScissorRectangle) {
  Device& d = Dev();
  // No field equals the value expected after the reset, so a reset that misses one of them shows.
  d.SetViewport({1, 2, 3, 4, 0.25f, 0.5f});
  d.SetScissorRect({1, 1, 2, 2});
  ASSERT_EQ(kOk, d.SetRenderTarget(0, d.GetSurfaceLevel(target_)));
  EXPECT_EQ((Viewport{0, 0, 8, 8, 0.0f, 1.0f}), d.GetViewport());
  EXPECT_EQ((Rect{0, 0, 8, 8}), d.GetScissorRect());
  // Other indices leave both alone.
  d.SetScissorRect({1, 1, 2, 2});
  // target_ is now bound at index 0 and index 1 together, which both devices accept.
  ASSERT_EQ(kOk, d.SetRenderTarget(1, d.GetSurfaceLevel(target_)));
  EXPECT_EQ((Rect{1, 1, 2, 2}), d.GetScissorRect());
  // TearDown resets only target 0, so index 1 has to let go of target_ here before it is
  // destroyed.
  d.SetRenderTarget(1, {});
  EXPECT_EQ(0xFFFFFFFFu, d.GetRenderState(RenderState::BlendFactor));
}

// A frame of typical drawing: target, states, a texture, a draw, back to the back buffer.
void Frame(Device& d, SurfaceHandle target, TextureHandle tex) {
  // The layout must match the vertex format set below: 12 bytes of position, 4 of diffuse colour
  // and 8 for one pair of texture coordinates, which makes the stride of 24.
  struct V {
    float x, y, z;
    uint32_t c;
    float u, v;
  } quad[6] = {{-1, 1, 0, ~0u, 0, 0}, {1, 1, 0, ~0u, 1, 0}, {-1, -1, 0, ~0u, 0, 1},
               {-1, -1, 0, ~0u, 0, 1}, {1, 1, 0, ~0u, 1, 0}, {1, -1, 0, ~0u, 1, 1}};
  d.SetRenderTarget(0, target);
  d.SetRenderState(RenderState::ZEnable, kZFalse);
  d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  d.SetRenderState(RenderState::AlphaBlendEnable, 1);
  d.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  d.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  d.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  d.SetTransform(TransformType::World, math::Matrix());
  d.SetTexture(0, tex);
  d.SetFVF(kFvfXyz | kFvfDiffuse | (1u << kFvfTexCountShift));
  d.Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
  d.DrawPrimitiveUP(PrimitiveType::TriangleList, 2, quad, sizeof(V));
  // The same draw again with no state set in between, so a frame counts two draws but needs its
  // bindings only once.
  d.DrawPrimitiveUP(PrimitiveType::TriangleList, 2, quad, sizeof(V));
  // Nothing is drawn or cleared after this, so a device that binds targets only when it needs them
  // does no work for it. The counter tests depend on that.
  d.SetRenderTarget(0, d.GetBackBuffer());
}

TEST_P(DeviceContract, RepeatedFrameReachesTheBackEndWithNothing) {
  Device& d = Dev();
  // Present starts the counters over, which keeps the calls of SetUp out of the first frame.
  d.Present();
  Frame(d, d.GetSurfaceLevel(target_), image_);
  Device::FrameCounters first = d.GetFrameCounters();
  EXPECT_EQ(2u, first.draws);
  EXPECT_EQ(1u, first.textureBinds);  // a texture it has not seen
  // Two targets are set in a frame, but only the one that is cleared and drawn to counts as a
  // bind.
  EXPECT_EQ(1u, first.framebufferBinds);
  d.Present();
  Frame(d, d.GetSurfaceLevel(target_), image_);
  Device::FrameCounters second = d.GetFrameCounters();
  EXPECT_EQ(2u, second.draws);
  // The back buffer was set last but never drawn to, so even the target is as the back end has it.
  EXPECT_EQ(0u, second.stateChanges);
  EXPECT_EQ(0u, second.textureBinds);
  EXPECT_EQ(0u, second.programBinds);
  EXPECT_EQ(0u, second.uniformUploads);
  EXPECT_EQ(0u, second.framebufferBinds);
  // Only GlDevice reports its real GL calls; for RecordingDevice the cast gives null and the check
  // is skipped.
  if (auto* gl = dynamic_cast<GlDevice*>(&d)) {
    EXPECT_EQ(0u, gl->GlStateCalls());
  }
}

TEST(DeviceContractCounters, BothDevicesCountTheSameFrame) {
  // The same two frames on both devices give the same counters.
  Device* devices[2] = {&gfxtest::Dev(), &Recording()};
  // Indexed by device, then by frame.
  Device::FrameCounters counted[2][2];
  for (int i = 0; i < 2; ++i) {
    Device& d = *devices[i];
    TextureDesc rt;
    rt.width = rt.height = 8;
    rt.usage = kUsageRenderTarget;
    rt.pool = Pool::Default;
    TextureHandle target, tex;
    ASSERT_EQ(kOk, d.CreateTexture(rt, &target));
    // Reuses the description for the sampled texture, with the render target usage and the default
    // pool taken off.
    rt.usage = 0;
    rt.pool = Pool::Managed;
    ASSERT_EQ(kOk, d.CreateTexture(rt, &tex));
    // A first frame brings both to the same state; the counted ones start from there.
    Frame(d, d.GetSurfaceLevel(target), tex);
    // Throws away the counts of the first frame.
    d.Present();
    // Frame sets the world transform and the filter again before it clears or draws, so these two
    // changes never reach a picture. The devices must still agree on what they cost.
    d.SetTransform(TransformType::World, math::MatrixTranslation(1, 0, 0));
    d.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Point));
    Frame(d, d.GetSurfaceLevel(target), tex);
    counted[i][0] = d.GetFrameCounters();
    d.Present();
    d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::CCW));  // one change
    Frame(d, d.GetSurfaceLevel(target), tex);
    counted[i][1] = d.GetFrameCounters();
    d.DestroyTexture(target);
    d.DestroyTexture(tex);
  }
  // Compares the devices with each other and not with fixed numbers, so a change in how things are
  // counted has to be made in both.
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(counted[0][f].draws, counted[1][f].draws);
    EXPECT_EQ(counted[0][f].stateChanges, counted[1][f].stateChanges);
    EXPECT_EQ(counted[0][f].textureBinds, counted[1][f].textureBinds);
    EXPECT_EQ(counted[0][f].programBinds, counted[1][f].programBinds);
    EXPECT_EQ(counted[0][f].framebufferBinds, counted[1][f].framebufferBinds);
    EXPECT_EQ(counted[0][f].uniformUploads, counted[1][f].uniformUploads);
  }
}

// The getters run when a test asks for its device, not while the tests are registered, so
// registration does not need a GL context. The last argument names each test after its device;
// gtest wants such names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothDevices, DeviceContract,
                         ::testing::Values(DeviceKind{"GlDevice", []() -> Device& { return gfxtest::Dev(); }},
                                           DeviceKind{"RecordingDevice", []() -> Device& { return Recording(); }}),
                         [](const ::testing::TestParamInfo<DeviceKind>& i) { return std::string(i.param.name); });

}  // namespace
