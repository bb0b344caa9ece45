// Fonts, text calls and debug lines on the recording device with the real rasteriser.
#include "render/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/shell_flags.h"
#include "layout/config_store.h"
#include "platform/gfx/forwarding_device.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/debug.h"
#include "platform/text/font_lookup.h"
#include "platform/text/utf8.h"
#include "render/renderer.h"
#include "renderer_test_context.h"
#include "support/recording_renderer.h"
#include "support/scratch_dir.h"

namespace {

// Exercises the font list, text batches and debug lines, judging them by the calls a recording
// device received and by the TextDrawCall records an observer collects in drawn. SetUp initialises
// the renderer before it installs the debug sink and the observer, then loads a config with
// debug_info 1; TearDown takes the hooks out again, because they outlive a single test. A typical
// test empties the records, runs BeginText, DrawText and EndText or a single DrawDebugInfo, and
// counts what arrived. The last test does without the fixture and uses a device whose scenes fail
// to begin.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellFlags();
    ASSERT_EQ(r.InitDevice(nullptr), 0);
    os::SetDebugSink([this](std::string_view l) { debugLines.emplace_back(l); });
    SetTextDrawObserver([this](const TextDrawCall& c) { drawn.push_back(c); });
    SetDebugInfo(1);
  }
  void TearDown() override {
    // The observer and the debug sink capture this fixture, so both must be gone before its
    // members are destroyed.
    SetTextDrawObserver(nullptr);
    // A test's lookup captures that test's local variables by reference and must not be called
    // once they are gone.
    text::SetFaceLookupForTesting(nullptr);
    os::SetDebugSink(nullptr);
    configStore.ReadConfig("", "/nonexistent/config.xml");
    std::filesystem::remove_all(dir);
    renderer = nullptr;
    ResetShellFlags();
  }
  void SetDebugInfo(int value) {
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before ReadConfig opens it.
    std::ofstream(dir / "config.xml") << "<config><debug_info>" << value << "</debug_info></config>";
    configStore.ReadConfig(dir.string() + "/", "config.xml");
  }
  // Counts since the last ClearCalls, so tests clear the calls before the drawing they measure.
  size_t Draws() const { return dev.CallsStartingWith("DrawIndexedPrimitiveUP").size(); }

  // Must stay ahead of dev and r, which are references into it; members are initialised in order
  // of declaration.
  RecordingRenderer rec{640, 360, 16.0f / 9.0f};
  gfx::RecordingDevice& dev = rec.device;
  Renderer& r = rec.r;
  std::filesystem::path dir = TestDirPath("dp_text");
  std::vector<std::string> debugLines;
  std::vector<TextDrawCall> drawn;
};

TEST_F(TextTest, GetFontMatchesHeightWeightItalicAndOnlyAGivenFace) {
  Font* dejavu = GetFont(12, true, false, "DejaVu Sans");
  ASSERT_NE(dejavu, nullptr);
  EXPECT_EQ(dejavu->GetDesc().weight, 800u) << "bold is extra-bold";
  EXPECT_NE(dejavu->FaceFile().find("DejaVuSans-Bold"), std::string::npos) << dejavu->FaceFile();

  EXPECT_EQ(GetFont(12, true, false, nullptr), dejavu) << "without a face any face matches";
  // The height and style are those of the font above, so only the face name can force a new font.
  // The lookup answers Arial with a Liberation Sans file, which is how the check below tells the
  // two apart.
  Font* arial = GetFont(12, true, false, "Arial");
  ASSERT_NE(arial, nullptr);
  EXPECT_NE(arial, dejavu) << "a given face must match exactly";
  EXPECT_NE(arial->FaceFile().find("LiberationSans-Bold"), std::string::npos) << arial->FaceFile();
  EXPECT_EQ(GetFont(12, true, false, "Arial"), arial);

  struct Other {
    int height;
    bool bold, italic;
  } others[] = {{12, false, false}, {12, true, true}, {13, true, false}};
  // Each request differs in height, weight or slant from the fonts made so far, so even without a
  // face nothing matches and a new font is made.
  for (const Other& o : others) {
    Font* f = GetFont(o.height, o.bold, o.italic, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, dejavu);
    EXPECT_EQ(f->GetDesc().faceName, "Arial") << "a new font without a face is Arial";
  }
  // DejaVu, Arial and the three from the loop; the repeated requests added none.
  ASSERT_EQ(Fonts().size(), 5u);
  EXPECT_EQ(Fonts()[0].get(), dejavu) << "creation order";
}

TEST_F(TextTest, UnknownFaceFallsBackToTheDefaultWithOneDebugLine) {
  Font* f = GetFont(12, false, false, "No Such Face 4711");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetDesc().faceName, "No Such Face 4711") << "the font keeps the name it was asked for";
  EXPECT_NE(f->FaceFile().find("LiberationSans-Regular"), std::string::npos) << f->FaceFile();
  // The second request finds the font by the name it kept, so the face is not looked up and
  // reported again, and the count below stays at 1.
  EXPECT_EQ(GetFont(12, false, false, "No Such Face 4711"), f);
  int mentions = 0;
  for (const std::string& l : debugLines) mentions += l.find("No Such Face 4711") != std::string::npos;
  EXPECT_EQ(mentions, 1);
}

TEST_F(TextTest, UnreadableFontFilesGiveNoFontAndSilentTextCalls) {
  std::string junk = (dir / "junk.ttf").string();
  std::filesystem::create_directories(dir);
  std::ofstream(junk, std::ios::binary) << "not a font";
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {{"missing file", "/nonexistent/font.ttf"}, {"FreeType cannot read it", junk}};
  // Each case takes a new height, because a failed request is remembered and the second case would
  // otherwise be answered without a lookup.
  int height = 20;
  // Outside the loop: the last lookup stays installed for the text calls below.
  int lookups = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lookups = 0;
    text::SetFaceLookupForTesting([&](const std::string&, int, bool, text::FaceLocation* out) {
      ++lookups;
      out->file = c.file;
      // The lookup claims success, so the failure comes from opening or parsing the file and not
      // from a face that was not found.
      out->found = true;
      return true;
    });
    EXPECT_EQ(GetFont(height, false, false, nullptr), nullptr);
    EXPECT_EQ(GetFont(height, false, false, nullptr), nullptr);
    EXPECT_EQ(lookups, 1) << "a failed request is not looked up again";
    ++height;
  }
  dev.ClearCalls();
  BeginText(nullptr);
  DrawText("nothing", 10, 10, 0xFFFFFFFF);
  EndText();
  // A missing font still returns true; the result turns false when the line's scene cannot begin,
  // as the last test shows.
  EXPECT_TRUE(DrawDebugInfo("nothing either", 0, 0xFFFFFFFF, false, 5, 5, 2));
  EXPECT_EQ(Draws(), 0u);
  EXPECT_TRUE(drawn.empty());
}

TEST_F(TextTest, OneDrawCallPerBatchWithAlphaBlendingAndStatesPutBack) {
  Font* f = GetFont(12, true, false, "Arial");
  ASSERT_NE(f, nullptr);
  uint32_t cullBefore = dev.GetRenderState(gfx::RenderState::CullMode);
  dev.ClearCalls();
  BeginText(f);
  DrawText("first line", 10, 10, 0xFFFFFFFF);
  DrawText("second line", 10, 22, 0xFFFF0000);
  DrawText("third", 10, 34, 0xFF00FF00);
  EXPECT_EQ(Draws(), 0u) << "nothing is drawn before EndText";
  EndText();
  ASSERT_EQ(Draws(), 1u);
  EXPECT_EQ(TextSprite()->LastDrawCalls(), 1u);
  int glyphs = 0;
  for (const auto& c : drawn) glyphs += c.glyphs;
  // The spaces make no glyphs: "first line" has ten characters but counts as 9.
  EXPECT_EQ(glyphs, 9 + 10 + 5);
  // The draw: (triangle list, first index, vertex count, triangle count, stride).
  EXPECT_EQ(dev.CallsStartingWith("DrawIndexedPrimitiveUP")[0],
            "DrawIndexedPrimitiveUP(4, 0, " + std::to_string(glyphs * 4) + ", " + std::to_string(glyphs * 2) + ", 28)");
  const auto& calls = dev.Calls();
  auto draw = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("DrawIndexed", 0) == 0; });
  // Searches only the calls ahead of the draw, so a state set afterwards does not count; find
  // returns draw itself when the line is missing.
  auto before = [&](const std::string& line) { return std::find(calls.begin(), draw, line) != draw; };
  EXPECT_TRUE(before("SetRenderState(AlphaBlendEnable, 1)"));
  EXPECT_TRUE(before("SetRenderState(SrcBlend, 5)")) << "source alpha";
  EXPECT_TRUE(before("SetRenderState(DestBlend, 6)")) << "inverse source alpha";
  EXPECT_EQ(dev.GetRenderState(gfx::RenderState::CullMode), cullBefore) << "the batch puts states back";
}

TEST_F(TextTest, WidthAndHeightZeroReachTheEdgesAndNegativeDrawsNothing) {
  Font* f = GetFont(12, true, false, "Arial");
  // The rectangle holds left, top, right and bottom on a 640 by 360 screen. Width 0 at x = 600
  // runs to 640 and height 0 at y = 300 runs to 360, while x = 700 or y = 400 starts past the edge
  // and leaves nothing to draw.
  struct Case {
    const char* name;
    int x, y, width, height;
    bool drawn;
    gfx::Rect rect;
  } cases[] = {
      {"width 0 reaches the right edge", 600, 10, 0, 20, true, {600, 10, 640, 30}},
      {"height 0 reaches the bottom", 10, 300, 50, 0, true, {10, 300, 60, 360}},
      {"x beyond the right edge", 700, 10, 0, 20, false, {}},
      {"y beyond the bottom", 10, 400, 50, 0, false, {}},
      {"negative width", 10, 10, -5, 20, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drawn.clear();
    dev.ClearCalls();
    BeginText(f);
    DrawText("Wide text that goes on and on", c.x, c.y, 0xFFFFFFFF, c.width, c.height);
    EndText();
    EXPECT_EQ(Draws(), c.drawn ? 1u : 0u);
    // The observer hears nothing of a rejected call. This asserts, so that drawn[0] below exists.
    ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_EQ(drawn[0].rect, c.rect);
    }
  }
  // Text is cut at the rectangle: a rectangle narrower than one glyph shows a part of it.
  drawn.clear();
  BeginText(f);
  DrawText("W", 10, 10, 0xFFFFFFFF, 3, 12);
  EndText();
  ASSERT_EQ(drawn.size(), 1u);
  // A glyph that is cut by the rectangle still counts as drawn.
  EXPECT_EQ(drawn[0].glyphs, 1);
  EXPECT_EQ(drawn[0].format, 0x50u) << "word break and expanded tabs";
}

TEST_F(TextTest, MultiByteAndInvalidUtf8DrawOneGlyphPerCharacter) {
  Font* f = GetFont(12, true, false, "Arial");
  ASSERT_NE(f, nullptr);
  // C3 opens a two-byte sequence and E2 a three-byte one, while FF is never valid in UTF-8. A
  // broken sequence becomes one glyph, so E2 82 followed by x gives 2: one for both stray bytes
  // and one for the x, which is not swallowed. The literals are split before b and x so that the
  // hex escape ends there; "\xFFb" would read b as another hex digit.
  struct Case {
    const char* name;
    std::string text;
    int glyphs;
  } cases[] = {
      {"a with diaeresis", "\xC3\xA4", 1},
      {"lone lead byte at the end", "\xC3", 1},
      {"bad byte between letters", "a\xFF" "b", 3},
      {"truncated sequence then a letter", "\xE2\x82" "x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drawn.clear();
    BeginText(f);
    DrawText(c.text, 10, 10, 0xFFFFFFFF);
    EndText();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].glyphs, c.glyphs);
  }
  EXPECT_EQ(f->Advance(U'\u00E4'), f->Advance(U'a')) << "one character's advance, not two";
  // A bad byte takes up room in the line, so the text after it is not drawn on top of its glyph.
  EXPECT_GT(f->Advance(text::kReplacementCharacter), 0);
}

TEST_F(TextTest, DebugLinesShowByLevelSettingAndF2) {
  // Level 1 needs debug_info set and the lines not hidden; levels 2 and 3 appear here even when
  // hidden or with debug_info 0.
  struct Case {
    int debugInfo;
    bool hidden;
    int level;
    bool shown;
  } cases[] = {
      {0, false, 1, false}, {1, false, 1, true}, {1, true, 1, false},
      {0, false, 2, true},  {0, true, 2, true},  {1, true, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "debug_info " << c.debugInfo << " hidden " << c.hidden << " level "
                                      << c.level);
    SetDebugInfo(c.debugInfo);
    shell.debugHidden = c.hidden;
    drawn.clear();
    dev.ClearCalls();
    // A line that is held back is no failure: the result is true in every case, and the check on
    // BeginScene shows that no scene is opened for it.
    EXPECT_TRUE(DrawDebugInfo("line", 3, 0xFF123456, false, 5, 10, c.level));
    EXPECT_EQ(Draws(), c.shown ? 1u : 0u);
    EXPECT_EQ(dev.CallsStartingWith("BeginScene").size(), c.shown ? 1u : 0u);
  }
}

TEST_F(TextTest, DebugLineDrawsShadowThenTextInItsRectangles) {
  dev.ClearCalls();
  ASSERT_TRUE(DrawDebugInfo("abc", 2, 0xFF123456, false, 30, 10, 1));
  ASSERT_EQ(drawn.size(), 2u);
  // y = 2 * 12 + 10; shadow at (x + 1, y + 1) in black, W - 11 by H - line * 12 - 11.
  EXPECT_EQ(drawn[0].rect, (gfx::Rect{31, 35, 31 + 629, 35 + 325}));
  EXPECT_EQ(drawn[0].color, 0xFF000000u);
  // The size is 640 - 10 = 630 by 360 - 2 * 12 - 10 = 326. The shadow starts one pixel further in
  // and is one pixel smaller each way, so both rectangles end at 660 and 360.
  EXPECT_EQ(drawn[1].rect, (gfx::Rect{30, 34, 30 + 630, 34 + 326}));
  EXPECT_EQ(drawn[1].color, 0xFF123456u);
  // First and last call, so all the device work of the line lies inside the scene it opened.
  EXPECT_EQ(dev.Calls().front(), "BeginScene");
  EXPECT_EQ(dev.Calls().back(), "EndScene");
  // Inside a scene the line opens none of its own.
  dev.ClearCalls();
  ASSERT_TRUE(DrawDebugInfo("abc", 2, 0xFF123456, true, 30, 10, 1));
  EXPECT_TRUE(dev.CallsStartingWith("BeginScene").empty());
  // Shadow and text share one batch, hence one draw for the two records.
  EXPECT_EQ(Draws(), 1u);
  EXPECT_EQ(Fonts().size(), 1u) << "every debug line shares the 12-pixel Arial";
}

TEST_F(TextTest, FontsAndSpriteFollowTheDeviceThroughLossAndReset) {
  // Drawing a line first makes the font, so Fonts() has an entry whose pointer can be compared
  // after the reset.
  ASSERT_TRUE(DrawDebugInfo("before", 0, 0xFFFFFFFF, false, 5, 5, 2));
  Sprite* sprite = TextSprite();
  ASSERT_NE(sprite, nullptr) << "made by the device's first reset";
  Font* font = Fonts().front().get();

  RecordingContext ctx(&dev);
  dev.LoseDevice(1);
  r.EndFrame();  // Present reports the loss
  // The first BeginFrame after the loss only reports it; the next one, further down, resets the
  // device and returns 0.
  EXPECT_EQ(r.BeginFrame(&ctx), gfx::kErrDeviceLost);
  // Lost and not yet reset: text calls are harmless no-ops.
  r.OnLostDevice(&ctx);
  dev.ClearCalls();
  // Returns true although nothing is drawn, so callers need not check for a lost device.
  EXPECT_TRUE(DrawDebugInfo("while lost", 0, 0xFFFFFFFF, false, 5, 5, 2));
  EXPECT_EQ(Draws(), 0u);

  EXPECT_EQ(r.BeginFrame(&ctx), 0) << "the device is reset";
  dev.ClearCalls();
  EXPECT_TRUE(DrawDebugInfo("after", 0, 0xFFFFFFFF, false, 5, 5, 2));
  EXPECT_EQ(Draws(), 1u);
  // Pointers taken before the loss stay valid, so code may keep a Font or the sprite across a
  // reset.
  EXPECT_EQ(TextSprite(), sprite) << "the same sprite and font, reset rather than remade";
  EXPECT_EQ(Fonts().front().get(), font);
}

}  // namespace

namespace {

// A device whose scenes cannot begin.
class NoSceneDevice : public gfx::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  // Fails without passing the call on, so the inner device records no scene while the other calls
  // still reach it.
  gfx::Result BeginScene() override { return gfx::kErrInvalidCall; }
};

TEST(TextSceneTest, ADebugLineWhoseSceneCannotBeginDrawsNothingAndSaysSo) {
  gfx::RecordingDevice inner;
  NoSceneDevice dev(&inner);
  Renderer r(640, 360, 16.0f / 9.0f, &dev, true);
  // There is no fixture here to set the global that the text code draws through; it is cleared at
  // the end, before r goes out of scope.
  renderer = &r;
  r.InitDevice(nullptr);
  // Drops the calls made while initialising, so the checks below see only the debug lines.
  inner.ClearCalls();
  EXPECT_FALSE(DrawDebugInfo("line", 0, 0xFFFFFFFF, false, 5, 5, 2));
  EXPECT_TRUE(inner.CallsStartingWith("DrawIndexedPrimitiveUP").empty());
  // A scene that never began must not be ended either.
  EXPECT_TRUE(inner.CallsStartingWith("EndScene").empty());
  EXPECT_TRUE(DrawDebugInfo("line", 0, 0xFFFFFFFF, true, 5, 5, 2)) << "inside a scene it needs none of its own";
  EXPECT_EQ(inner.CallsStartingWith("DrawIndexedPrimitiveUP").size(), 1u);
  renderer = nullptr;
}

}  // namespace
