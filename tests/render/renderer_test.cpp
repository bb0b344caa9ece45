// Renderer against the recording device: construction, device reset, the lost-device path,
// default render states and the picture band.
#include <unistd.h>
#include "render/renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "layout/config_store.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "renderer_test_context.h"
#include "support/recorded_calls.h"
#include "support/recording_renderer.h"
#include "support/sample_dir.h"

using gfx::RecordingDevice;

namespace {

// Writes a config.xml with the given body into a fresh directory and reads it.
void UseConfig(const std::string& body) {
  // The process id keeps test programs that run at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("dp_renderer_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before ReadConfig opens it.
  std::ofstream(dir / "config.xml") << "<config>" << body << "</config>";
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(configStore.ReadConfig(dir.string() + "/", "config.xml"));
}

// A clock that notes every sleep (and never blocks).
class SleepLog final : public os::Clock {
 public:
  // Time stands still on this clock, so a test sees waiting only through the list of sleeps.
  uint32_t Milliseconds() override { return 0; }
  void Sleep(uint32_t ms) override { sleeps.push_back(ms); }
  std::vector<uint32_t> sleeps;
};

}  // namespace

// The last two sizes sit on either side of the limit: 1500 / 1000 is exactly 1.5 and still counts
// as 4:3, while 1.501 is already 16:9.
TEST(RendererTest, AspectNameFromTheBackBufferShape) {
  struct Case {
    int w, h;
    const char* name;
  } cases[] = {{1024, 768, "4:3"}, {1280, 720, "16:9"}, {1500, 1000, "4:3"}, {1501, 1000, "16:9"}};
  for (const Case& c : cases) {
    Renderer r(c.w, c.h, static_cast<float>(c.w) / c.h, nullptr, true);
    EXPECT_EQ(c.name, r.aspectName) << c.w << "x" << c.h;
    // This is the global of the same name, not the renderer's member, and constructing a Renderer
    // must leave it empty.
    EXPECT_EQ("", aspectName) << "the shell, not the renderer, sets the configuration's aspect";
    EXPECT_FLOAT_EQ(static_cast<float>(c.w) / c.h, r.aspect);
  }
}

// 0.5 counts as zero and turns vsync off, while -1 counts as on, and 2 gives the same interval as
// 1.
TEST(RendererTest, VsyncChoosesThePresentInterval) {
  struct Case {
    const char* value;
    uint32_t interval;
  } cases[] = {{"0", gfx::kPresentIntervalImmediate}, {"0.5", gfx::kPresentIntervalImmediate},
               {"1", gfx::kPresentIntervalOne},       {"2", gfx::kPresentIntervalOne},
               {"-1", gfx::kPresentIntervalOne}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    UseConfig(std::string("<vsync>") + c.value + "</vsync>");
    RecordingDevice dev;
    // The configuration is read before the renderer is made and initialised, so each round starts
    // with its own vsync value in force.
    Renderer r(800, 450, 16.0f / 9.0f, &dev, true);
    ASSERT_EQ(0, r.InitDevice(nullptr));
    EXPECT_EQ(c.interval, dev.GetPresentParameters().presentationInterval);
    EXPECT_EQ(800u, dev.GetPresentParameters().backBufferWidth);
    EXPECT_EQ(gfx::Format::D24X8, dev.GetPresentParameters().autoDepthStencilFormat);
  }
  configStore.ReadConfig("", "/nonexistent/config.xml");
}

TEST(RendererTest, InitDeviceWithADeviceOnlyResetsIt) {
  RecordingRenderer recording(640, 360, 16.0f / 9.0f);
  Renderer& r = recording.r;
  RecordingDevice& dev = recording.device;
  r.loadsPlane = true;
  int first, second;
  MeshEntry* plane;
  {
    InSampleDir sample;  // x/plane.x
    first = r.InitDevice(nullptr);
    plane = r.plane;
    r.plane = nullptr;
    second = r.InitDevice(nullptr);
  }
  ASSERT_EQ(0, first);
  ASSERT_EQ(0, second);
  EXPECT_NE(plane, nullptr);
  EXPECT_EQ(2u, dev.CallsStartingWith("Reset(").size());
  // The first reset has no live objects to release; the second releases and reloads.
  EXPECT_NE(r.plane, nullptr);
  EXPECT_TRUE(r.deviceObjectsLive);
  EXPECT_EQ(640u, dev.GetPresentParameters().backBufferWidth);
}

// The states every frame starts from are in force afterwards, whatever stood before: each
// is first set to another value (the order of the calls is not observable through the device).
TEST(RendererTest, DefaultRenderStatesAreInForceAfterwards) {
  using gfx::RenderState;
  using gfx::StageState;
  // In each row the value set beforehand differs from the expected one, so a state that
  // SetDefaultRenderStates forgets shows up as a failure and cannot pass on the device's own
  // default.
  RecordingDevice dev;
  Renderer r(640, 360, 16.0f / 9.0f, &dev, true);
  struct RenderCase {
    RenderState state;
    const char* name;
    uint32_t before, expected;
  } renderStates[] = {
      {RenderState::CullMode, "CullMode", 3, 1},   {RenderState::SrcBlend, "SrcBlend", 5, 2},
      {RenderState::DestBlend, "DestBlend", 2, 1}, {RenderState::ZEnable, "ZEnable", 1, 0},
      {RenderState::ZWriteEnable, "ZWriteEnable", 1, 0}, {RenderState::ZFunc, "ZFunc", 4, 8},
      {RenderState::Ambient, "Ambient", 0xFF102030u, 0}, {RenderState::AlphaBlendEnable, "AlphaBlendEnable", 0, 1},
  };
  struct StageCase {
    StageState state;
    const char* name;
    uint32_t before, expected;
  } stageStates[] = {
      {StageState::ColorOp, "ColorOp", 2, 4},     {StageState::ColorArg0, "ColorArg0", 2, 1},
      {StageState::ColorArg1, "ColorArg1", 1, 2}, {StageState::ColorArg2, "ColorArg2", 2, 1},
      {StageState::AlphaOp, "AlphaOp", 4, 2},     {StageState::AlphaArg1, "AlphaArg1", 1, 2},
      {StageState::AlphaArg2, "AlphaArg2", 2, 1},
  };
  for (const RenderCase& c : renderStates) {
    dev.SetRenderState(c.state, c.before);
    // Proves that the device took the other value; without this, a set that did nothing could
    // leave the expected value standing from the start.
    ASSERT_EQ(dev.GetRenderState(c.state), c.before) << c.name;
  }
  for (const StageCase& c : stageStates) {
    dev.SetTextureStageState(0, c.state, c.before);
    ASSERT_EQ(dev.GetTextureStageState(0, c.state), c.before) << c.name;
  }
  // Drops the lines of the preparation, so the search for LightEnable below sees only what
  // SetDefaultRenderStates calls.
  dev.ClearCalls();
  r.SetDefaultRenderStates();
  for (const RenderCase& c : renderStates) EXPECT_EQ(dev.GetRenderState(c.state), c.expected) << c.name;
  for (const StageCase& c : stageStates) EXPECT_EQ(dev.GetTextureStageState(0, c.state), c.expected) << c.name;
  // Fixed-function lighting is off, and so is light 0.
  EXPECT_EQ(dev.GetRenderState(RenderState::Lighting), 0u);
  bool lightOff = false;
  // The light is checked through the recorded lines: LightEnable(0, 0) parses to the arguments "0"
  // and "0", the light's index and off. One such line anywhere in the list is enough.
  for (const std::string& line : dev.Calls()) {
    const RecordedCall call = ParseCall(line);
    lightOff |= call.op == "LightEnable" && call.args == std::vector<std::string>{"0", "0"};
  }
  EXPECT_TRUE(lightOff) << "light 0 is switched off";
}

// In full screen the height is the buffer's height times its aspect over 16:9, centred. For
// 1280x1024 that is 1024 * 0.703125 = 720, with (1024 - 720) / 2 = 152 rows above. For 1024x768
// the rows above come to just under 96 and are cut to 95, while the height stays 576. In a window
// the band starts at row 0 whatever the shape, as the last case shows.
TEST(RendererTest, PictureBand) {
  struct Case {
    int w, h;
    bool windowed;
    uint32_t y, height;
  } cases[] = {{1280, 1024, false, 152, 720}, {1280, 720, true, 0, 720}, {1024, 768, false, 95, 576},  // single-precision 4:3 / 16:9 is a hair above 0.75
               {1280, 1024, true, 0, 720}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " windowed " << c.windowed);
    RecordingDevice dev;
    Renderer r(c.w, c.h, static_cast<float>(c.w) / c.h, &dev, c.windowed);
    r.SetPictureBand();
    EXPECT_EQ((gfx::Viewport{0, c.y, static_cast<uint32_t>(c.w), c.height, 0.0f, 0.0f}), dev.GetViewport());
  }
}

// The renderer's part of a frame: nothing before drawing while the device is fine, Present
// then the wait for the GPU after it; the context's own steps are the shell's to call.
TEST(RendererTest, FrameStartIsSilentAndItsEndPresentsThenWaits) {
  RecordingDevice dev;
  Renderer r(640, 360, 16.0f / 9.0f, &dev, true);
  RecordingContext ctx(&dev);
  dev.ClearCalls();
  EXPECT_EQ(0, r.BeginFrame(&ctx));
  EXPECT_TRUE(dev.Calls().empty());
  r.EndFrame();
  EXPECT_EQ((std::vector<std::string>{"Present -> 0", "WaitForGpu"}), dev.Calls());
  EXPECT_TRUE(ctx.events.empty());
}

TEST(RendererTest, LostDeviceSkipsFramesUntilItCanBeReset) {
  SleepLog clock;
  os::SetClock(&clock);
  RecordingDevice dev;
  Renderer r(640, 360, 16.0f / 9.0f, &dev, true);
  ASSERT_EQ(0, r.InitDevice(nullptr));
  RecordingContext ctx(&dev);

  // A managed image, a default-pool table texture and a render target before the loss.
  TextureEntry* image = new TextureEntry();
  image->name = "image.png";
  gfx::TextureDesc desc;
  desc.width = desc.height = 4;
  dev.CreateTexture(desc, &image->texture);
  TextureEntry* scratch = new TextureEntry();
  scratch->name = "scratch";
  scratch->pool = gfx::Pool::Default;
  scratch->width = scratch->height = 8;
  scratch->levels = 1;
  desc.pool = gfx::Pool::Default;
  dev.CreateTexture(desc, &scratch->texture);
  r.textures.emplace_back(image);
  r.textures.emplace_back(scratch);
  r.textureIndex = {{"image.png", 0}, {"scratch", 1}};
  gfx::TextureHandle imageTexture = image->texture;
  TextureEntry* target = r.CreateRenderTarget(640, 360, "rt16b_buffer0", true, gfx::Format::A16B16G16R16F);
  ASSERT_NE(nullptr, target);

  dev.LoseDevice(2);
  ASSERT_EQ(0, r.BeginFrame(&ctx));
  r.EndFrame();  // drawn; Present reports the loss
  EXPECT_TRUE(r.deviceLost);
  EXPECT_TRUE(clock.sleeps.empty());
  for (int i = 0; i < 2; ++i) {
    dev.ClearCalls();
    EXPECT_EQ(gfx::kErrDeviceLost, r.BeginFrame(&ctx));
    EXPECT_EQ(std::vector<std::string>{"TestCooperativeLevel -> " + std::to_string(gfx::kErrDeviceLost)},
              dev.Calls());
  }
  // Each skipped frame sleeps 10 ms; the frame that resets does not.
  EXPECT_EQ((std::vector<uint32_t>{10, 10}), clock.sleeps);
  // Now the device can be reset: the objects go, the reset runs, and the frame is drawn.
  dev.ClearCalls();
  EXPECT_EQ(0, r.BeginFrame(&ctx));
  r.EndFrame();
  std::vector<std::string> calls = dev.Calls();
  auto pos = [&](const std::string& s) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(s, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(pos("ctx.OnDeviceLost"), 0);
  EXPECT_LT(pos("ctx.OnDeviceLost"), pos("Reset("));
  EXPECT_LT(pos("Reset("), pos("ctx.OnDeviceReset"));
  EXPECT_LT(pos("ctx.OnDeviceReset"), pos("Present -> 0"));
  EXPECT_FALSE(r.deviceLost);
  EXPECT_EQ(2u, clock.sleeps.size());

  EXPECT_EQ(imageTexture, image->texture);  // managed: untouched
  EXPECT_TRUE(scratch->texture);            // default pool: made again (contents undefined)
  EXPECT_NE(dev.LiveTextures(), 0);
  EXPECT_FALSE(target->texture);            // targets come back on their next request
  EXPECT_FALSE(target->depthSurface);
  TextureEntry* again = r.CreateRenderTarget(640, 360, "rt16b_buffer0", false, gfx::Format::A16B16G16R16F);
  EXPECT_EQ(target, again);
  EXPECT_TRUE(again->texture);
  EXPECT_TRUE(again->fresh);
  os::SetClock(nullptr);
}

TEST(RendererTest, FailedResetIsReturnedAndRetried) {
  SleepLog clock;
  os::SetClock(&clock);
  RecordingDevice dev;
  Renderer r(640, 360, 16.0f / 9.0f, &dev, true);
  ASSERT_EQ(0, r.InitDevice(nullptr));
  RecordingContext ctx(&dev);
  dev.LoseDevice(0);
  r.EndFrame();
  dev.FailNext("Reset", 1, gfx::kErrOutOfVideoMemory);
  EXPECT_EQ(gfx::kErrOutOfVideoMemory, r.BeginFrame(&ctx));
  EXPECT_TRUE(r.deviceLost);
  EXPECT_EQ(std::vector<uint32_t>{10}, clock.sleeps);
  ctx.events.clear();
  EXPECT_EQ(0, r.BeginFrame(&ctx));
  EXPECT_FALSE(r.deviceLost);
  // OnLostDevice ran on the failed attempt; the retry resets, and the frame can be drawn.
  EXPECT_EQ((std::vector<std::string>{"ctx.OnDeviceReset"}), ctx.events);
  os::SetClock(nullptr);
}

// OnResetDevice is called directly on an entry that never had a texture, which shows that the
// entry's own fields are enough to attempt the creation.
TEST(RendererTest, RecreationFailureIsReportedAndTheEntryStaysEmpty) {
  RecordingDevice dev;
  Renderer r(640, 360, 16.0f / 9.0f, &dev, true);
  TextureEntry* scratch = new TextureEntry();
  scratch->name = "scratch";
  scratch->pool = gfx::Pool::Default;
  scratch->width = scratch->height = 8;
  scratch->levels = 1;
  r.textures.emplace_back(scratch);
  r.textureIndex = {{"scratch", 0}};
  std::vector<std::string> lines;
  os::SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  dev.FailNext("CreateTexture", 1, gfx::kErrOutOfVideoMemory);
  r.OnResetDevice(nullptr);
  // The sink refers to the local vector, so it is removed before the checks and well before the
  // vector goes out of scope.
  os::SetDebugSink({});
  // One failed texture does not remove its entry. It stays in the table with an empty handle, and
  // users have to expect that.
  EXPECT_FALSE(scratch->texture);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("D3D ERROR " + std::to_string(gfx::kErrOutOfVideoMemory) + " msg:ReCreateTexture failed id:scratch\n",
            lines[0]);
}
