// The render scale: what the setting accepts and how `auto` steps on a clock it is given.
#include "render/render_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fx/effect.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "support/recording_renderer.h"

namespace {

TEST(RenderScale, SettingIsAutoOrAShareFromAQuarterToOne) {
  struct Case {
    const char* text;
    bool ok, automatic;
    float scale;
  } cases[] = {
      {"auto", true, true, 1.0f}, {"1", true, false, 1.0f},     {"0.5", true, false, 0.5f},
      {"0.25", true, false, 0.25f}, {"0.2", false, false, 0.0f}, {"1.5", false, false, 0.0f},
      {"0", false, false, 0.0f},  {"-1", false, false, 0.0f},   {"half", false, false, 0.0f},
      {"0.5x", false, false, 0.0f}, {"", false, false, 0.0f},    {"nan", false, false, 0.0f},
      {"Auto", false, false, 0.0f},
  };
  for (const Case& c : cases) {
    RenderScaleSetting s;
    s.scale = 0.7f;
    EXPECT_EQ(ParseRenderScale(c.text, &s), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(s.scale, 0.7f) << c.text << ": a refused text changes nothing";
      continue;
    }
    EXPECT_EQ(s.automatic, c.automatic) << c.text;
    EXPECT_EQ(s.scale, c.scale) << c.text;
  }
}

TEST(RenderScale, SidesAreRoundedAndNeverZero) {
  EXPECT_EQ(ScaledSide(1280, 0.75f), 960);
  EXPECT_EQ(ScaledSide(720, 0.5f), 360);
  EXPECT_EQ(ScaledSide(1279, 0.5f), 640);
  EXPECT_EQ(ScaledSide(1, 0.25f), 1);
}

// Draws `seconds` whole seconds of evenly spaced frames at `fps` on the stepped clock; the
// scales changed to on the way.
std::vector<float> DrawFor(os::SteppedClock& clock, AutoRenderScale& a, int fps, int seconds) {
  std::vector<float> seen;
  uint32_t done = 0;
  for (int i = 1; i <= fps * seconds; ++i) {
    const uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(i) * 1000u / static_cast<uint64_t>(fps));
    clock.Advance(t - done);
    done = t;
    if (a.FrameDone()) seen.push_back(a.Scale());
  }
  return seen;
}

TEST(RenderScale, AutoStepsDownWhileSlowAndBackUpWithRoom) {
  os::SteppedClock clock(0, 5000);
  AutoRenderScale a(clock);
  EXPECT_EQ(a.Scale(), 1.0f);
  a.FrameDone();  // the first frame only opens the first second
  // 60 fps: nothing to change.
  EXPECT_TRUE(DrawFor(clock, a, 60, 3).empty());
  EXPECT_EQ(a.Scale(), 1.0f);
  // 20 fps: one step down per slow second, and no further than 0.5.
  EXPECT_EQ(DrawFor(clock, a, 20, 4), (std::vector<float>{0.75f, 0.5f}));
  EXPECT_NEAR(a.LastFps(), 20.0f, 0.5f);
  // 50 fps at 0.5 would be about 22 at 0.75: it stays.
  EXPECT_TRUE(DrawFor(clock, a, 50, 3).empty());
  EXPECT_EQ(a.Scale(), 0.5f);
  // 100 fps at 0.5 leaves room for 0.75 (about 44); 100 at 0.75 for 1 (about 56).
  EXPECT_EQ(DrawFor(clock, a, 100, 3), (std::vector<float>{0.75f, 1.0f}));
  EXPECT_EQ(a.Scale(), 1.0f);
}

TEST(RenderScale, AutoTriesAStepUpWhenTheDisplayHoldsTheRateAndBacksOffWhenItFails) {
  using V = std::vector<float>;
  os::SteppedClock clock(0, 0);
  AutoRenderScale a(clock);
  a.FrameDone();
  EXPECT_EQ(DrawFor(clock, a, 20, 2), (V{0.75f, 0.5f}));
  // 60 fps under vsync measures no room, but the display holds the rate: 0.75 is tried.
  EXPECT_EQ(DrawFor(clock, a, 60, 1), (V{0.75f}));
  // Too slow there: back at once, and the next try waits two seconds, then four.
  EXPECT_EQ(DrawFor(clock, a, 25, 1), (V{0.5f}));
  EXPECT_EQ(DrawFor(clock, a, 60, 1), V{});
  EXPECT_EQ(DrawFor(clock, a, 60, 1), (V{0.75f}));
  EXPECT_EQ(DrawFor(clock, a, 25, 1), (V{0.5f}));
  EXPECT_EQ(DrawFor(clock, a, 60, 3), V{});
  EXPECT_EQ(DrawFor(clock, a, 60, 1), (V{0.75f}));
  // This time 0.75 holds; after a few good seconds the next try is not held back.
  EXPECT_EQ(DrawFor(clock, a, 60, 3), V{});
  EXPECT_EQ(DrawFor(clock, a, 60, 1), (V{1.0f}));
}

TEST(RenderScale, AutoJudgesOnlyWholeSeconds) {
  os::SteppedClock clock(0, 0);
  AutoRenderScale a(clock);
  a.FrameDone();
  // Slow frames for most of a second change nothing until the second is full.
  for (int i = 0; i < 9; ++i) {
    clock.Advance(100);
    EXPECT_FALSE(a.FrameDone()) << i;
  }
  clock.Advance(100);
  EXPECT_TRUE(a.FrameDone());
  EXPECT_EQ(a.Scale(), 0.75f);
  // A long stall (a load) is one slow second, one step.
  clock.Advance(5000);
  EXPECT_TRUE(a.FrameDone());
  EXPECT_EQ(a.Scale(), 0.5f);
}

// A step of `auto` between two frames remakes every target sized from the renderer. An effect
// that samples such a target still holds last frame's handle when its pass begins, and is
// handed this frame's target only after that (as the mixer's blur does): the pass must not
// bind the destroyed texture, and the draw must see the new one.
TEST(RenderScale, AStepBetweenFramesLeavesNoDestroyedTargetBoundByAnEffect) {
  std::vector<std::string> debug;
  os::SetDebugSink([&](std::string_view l) { debug.emplace_back(l); });
  struct SinkReset {
    ~SinkReset() { os::SetDebugSink({}); }
  } sinkReset;
  {
    RecordingRenderer rec(64, 64, 1.0f);
    Renderer& r = rec.r;
    std::string errors;
    auto effect = fx::Effect::Create(rec.device,
                                     "texture Src;\n"
                                     "sampler2D S = sampler_state { Texture = <Src>; };\n"
                                     "float4 Shade(float2 tc : TEXCOORD0) : COLOR { return tex2D(S, tc); }\n"
                                     "technique Copy { pass One { PixelShader = compile ps_2_0 Shade(); } }\n",
                                     "copy.fx", &errors);
    ASSERT_NE(effect, nullptr) << errors;
    gfx::TextureHandle sampled[2];
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      ASSERT_EQ(effect->Begin(), 1);
      ASSERT_TRUE(effect->BeginPass(0));
      TextureEntry* target = r.CreateRenderTarget(r.width, r.height, "rt_scaled", false, gfx::Format::A8R8G8B8);
      ASSERT_TRUE(target && target->texture);
      effect->SetTexture("Src", target->texture);
      ASSERT_TRUE(effect->CommitChanges());
      bool bound = false;
      for (int stage = 0; stage < gfx::kMaxSamplers; ++stage) bound |= rec.device.GetTexture(stage) == target->texture;
      EXPECT_TRUE(bound) << "the draw samples this frame's target";
      sampled[frame] = target->texture;
      effect->EndPass();
      effect->End();
      if (frame == 0) {
        ASSERT_TRUE(r.SetRenderSize(32, 32));
      }
    }
    EXPECT_NE(sampled[0], sampled[1]) << "the target was remade at the new size";
    EXPECT_EQ(rec.device.GetTextureDesc(sampled[1]).width, 32u);
  }
  for (const std::string& line : debug) {
    EXPECT_EQ(line.find("D3D ERROR"), std::string::npos) << line;
  }
}

}  // namespace
