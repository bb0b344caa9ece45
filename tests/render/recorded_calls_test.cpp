// The typed reading of the recording device's lines, on lines the real recording device writes:
// a change to its format shows here instead of quietly emptying the traces other tests compare.
#include "support/recorded_calls.h"

#include <gtest/gtest.h>

#include "platform/gfx/recording_device.h"

namespace {

// Together the cases cover every mix of the optional parts. A name with no parentheses and a name
// with empty ones both give an empty argument list, and a line without an arrow gives an empty
// result. The result stays text, so a failure code such as -2005530516 keeps its sign.
TEST(RecordedCalls, LinesSplitIntoOpArgumentsAndResult) {
  struct Case {
    const char* line;
    RecordedCall call;
  } cases[] = {
      {"BeginScene", {"BeginScene", {}, ""}},
      {"Present -> 0", {"Present", {}, "0"}},
      {"SetTexture(1, t3)", {"SetTexture", {"1", "t3"}, ""}},
      {"SetProgram(null)", {"SetProgram", {"null"}, ""}},
      {"CreateProgram(fx/a.fx:P0) -> p4", {"CreateProgram", {"fx/a.fx:P0"}, "p4"}},
      {"SetRenderTarget(0, s2) -> -2005530516", {"SetRenderTarget", {"0", "s2"}, "-2005530516"}},
      {"WaitForGpu()", {"WaitForGpu", {}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const RecordedCall got = ParseCall(c.line);
    EXPECT_EQ(got.op, c.call.op);
    EXPECT_EQ(got.args, c.call.args);
    EXPECT_EQ(got.result, c.call.result);
  }
  // Number(i) takes a zero-based argument index and reads decimal as well as 0x hexadecimal. A
  // word such as t3, or an index past the last argument, gives 0, so a real 0 cannot be told from
  // either.
  EXPECT_EQ(ParseCall("SetRenderState(ZFunc, 8)").Number(1), 8u);
  EXPECT_EQ(ParseCall("Clear(0, 3, 0xFF000000, 1, 0)").Number(2), 0xFF000000u);
  EXPECT_EQ(ParseCall("SetTexture(1, t3)").Number(1), 0u) << "not a number";
  EXPECT_EQ(ParseCall("BeginScene").Number(0), 0u) << "no argument";
}

// Each draw sees the states set before it, later sets do not reach back, and a set the
// device refused leaves what stood.
TEST(RecordedCalls, EachDrawSeesTheStatesInForceAtIt) {
  gfx::RecordingDevice dev;
  gfx::TextureDesc desc;
  desc.width = desc.height = 4;
  gfx::TextureHandle a, b, target;
  ASSERT_EQ(dev.CreateTexture(desc, &a), gfx::kOk);
  ASSERT_EQ(dev.CreateTexture(desc, &b), gfx::kOk);
  desc.usage = gfx::kUsageRenderTarget;
  desc.pool = gfx::Pool::Default;
  ASSERT_EQ(dev.CreateTexture(desc, &target), gfx::kOk);
  dev.ClearCalls();
  auto draw = [&] { dev.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, 4, 0, 2); };

  dev.SetRenderState(gfx::RenderState::ZEnable, 1);
  dev.SetTexture(0, a);
  draw();
  dev.SetRenderState(gfx::RenderState::ZEnable, 0);
  dev.SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);
  dev.SetTexture(1, b);
  dev.SetRenderTarget(0, dev.GetSurfaceLevel(target));
  draw();
  // The refused call is still in the recorded list, with its failure as the result. DrawStates has
  // to look at that result, or the third draw would show the surface of a as its target.
  dev.FailNext("SetRenderTarget");
  dev.SetRenderTarget(0, dev.GetSurfaceLevel(a));
  draw();
  // No draw follows this set, so it must neither add a fourth entry nor change the third, which
  // keeps ZEnable at 0.
  dev.SetRenderState(gfx::RenderState::ZEnable, 1);

  const std::vector<StatesAtDraw> draws = DrawStates(dev.Calls());
  ASSERT_EQ(draws.size(), 3u) << ::testing::PrintToString(dev.Calls());
  EXPECT_EQ(draws[0].State("ZEnable"), 1u);
  // The second argument is what State returns for a state not set before the draw; 7 is a value
  // this test never sets, so it can only be that fallback.
  EXPECT_EQ(draws[0].State("AlphaBlendEnable", 7), 7u) << "never set";
  EXPECT_EQ(draws[0].textures, (std::map<int, std::string>{{0, dev.Name(a)}}));
  EXPECT_EQ(draws[0].target, "backbuffer");
  EXPECT_EQ(draws[1].State("ZEnable"), 0u);
  EXPECT_EQ(draws[1].State("AlphaBlendEnable"), 1u);
  EXPECT_EQ(draws[1].textures, (std::map<int, std::string>{{0, dev.Name(a)}, {1, dev.Name(b)}}));
  EXPECT_EQ(draws[1].target, dev.Name(dev.GetSurfaceLevel(target)));
  EXPECT_EQ(draws[2].target, dev.Name(dev.GetSurfaceLevel(target))) << "the refused set changed nothing";
  EXPECT_EQ(draws[2].State("ZEnable"), 0u) << "a set after the draw does not count";
}

}  // namespace
