// The statistics overlay and the context's debug texts, as debug lines on the recording device.
#include "demo/overlay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "demo/demo_context.h"
#include "demo/music_player.h"
#include "layout/config_store.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/input.h"
#include "probe_timeline_fixture.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/text.h"
#include "support/held_keys.h"
#include "support/recording_renderer.h"
#include "support/scratch_dir.h"

namespace {

// A debug line as drawn: its text, line number (from the top of the coloured, unshadowed
// text), left edge and colour.
struct Line {
  std::string text;
  // Counted from 0 and derived from the text's top edge; only meaningful when Collect got the
  // offset the text was drawn with.
  int line = 0;
  int x = 0, top = 0;
  gfx::Color color = 0;
};

// Collects the coloured half of every debug line (the black shadow comes first, one pixel
// down and to the right, and is checked by the text tests).
std::function<void(const TextDrawCall&)> Collect(std::vector<Line>* lines, int yOffset) {
  // std::function may copy the lambda, so the count is shared between copies. It runs on across
  // frames and is not reset when the lines are cleared, so the skipping stays right only while
  // each text is drawn as a shadow and colour pair.
  auto calls = std::make_shared<int>(0);
  return [lines, yOffset, calls](const TextDrawCall& c) {
    if ((*calls)++ % 2 == 0) return;
    // With offset 10 and line height 12, a top of 58 gives (58 - 10) / 12 = 4.
    lines->push_back({c.text, (c.rect.top - yOffset) / kDebugLineHeight, c.rect.left, c.rect.top, c.color});
  };
}

// Replaces the whole file, so `body` must hold every setting the test relies on. The temporary
// stream closes at the end of its statement, which puts the text on disk before ReadConfig opens
// it.
void WriteConfig(const std::string& dir, const std::string& body) {
  std::ofstream(dir + "/config.xml") << "<config>" << body << "</config>";
  configStore.ReadConfig(dir + "/", "config.xml");
}

// Runs timeline frames on the recording device with debug_info on and keeps the coloured debug
// lines in drawing order. A test calls Load, then Frame, and reads `lines` by index or through
// Find.
class OverlayTest : public ProbeTimelineFixture {
 protected:
  void SetUp() override {
    ProbeTimelineFixture::SetUp();
    RegisterTestEffect("probe_cat6", [] { return std::make_unique<ProbeEffect>(); }, 6);
    RegisterTestEffect("probe_cat9", [] { return std::make_unique<ProbeEffect>(); }, 9);
    // The type attribute selects the factory registered above. The files land in the scratch
    // directory, which the base SetUp has made the current one.
    for (const char* t : {"probe_cat6", "probe_cat9"})
      std::ofstream("fx/" + std::string(t) + ".xml") << "<effect type=\"" << t << "\"><value>1</value></effect>";
    r.InitDevice(nullptr);
    WriteConfig(dir.string(), "<debug_info>1</debug_info>");
    SetTextDrawObserver(Collect(&lines, 10));
  }
  void TearDown() override {
    // The observer holds a pointer to `lines`, so it must be gone before the fixture is destroyed.
    SetTextDrawObserver(nullptr);
    configStore.ReadConfig("", "/nonexistent/config.xml");
    ProbeTimelineFixture::TearDown();
  }
  // Loads the timeline; every effect named in `on` gets its ON track at `onValue`.
  void Load(const std::string& text, std::set<std::string> on, float onValue = 1.0f) {
    std::ofstream("timeline.txt", std::ios::binary) << text;
    // A failed assertion returns from this helper only; the test body goes on.
    ASSERT_TRUE(timeline.Load("timeline.txt"));
    // An effect left out of `on` gets no key here, and a track without keys counts as off.
    for (const std::string& name : on) SetKey(GetTrack(*device, name + ".ON", false), {0, onValue, 0});
  }
  // The order matters: the update pass resets meshStats, so the counters are filled in after it,
  // and `lines` is emptied last so that it holds the render pass's texts alone.
  void Frame() {
    timeline.SetTime(1.0f, 0.02f);
    timeline.UpdatePass();
    // The first three values are printed after the slash and the last three before it, as in
    // "meshes 2 / 3".
    meshStats = {3, 300, 900, 2, 200, 600};  // as the mesh drawing would have counted
    lines.clear();
    timeline.RenderPass();
  }
  // Returns the first line with exactly this text, or null. The pointer leads into `lines` and is
  // invalid after the next Frame.
  const Line* Find(const std::string& text) const {
    for (const Line& l : lines)
      if (l.text == text) return &l;
    return nullptr;
  }

  // Must be declared before `dev` and `r`, which are references into it and are bound in
  // declaration order.
  RecordingRenderer rec{640, 360, 16.0f / 9.0f};
  gfx::RecordingDevice& dev = rec.device;
  Renderer& r = rec.r;
  std::vector<Line> lines;
};

TEST_F(OverlayTest, EffectLinesFromLineFourThenTheCountersAfterAGap) {
  Load("fx=fx/a.xml start=0 length=10\r\nfx=fx/b.xml start=0.5 length=2\r\n"
       "fx=fx/c.xml start=50 length=1\r\nfx=fx/probe_cat6.xml start=0 length=4\r\n",
       {"a", "b", "c", "probe_cat6"});
  Frame();
  ASSERT_EQ(lines.size(), 3u * 2 + 3) << "three active effects (c is not) and three counters";
  // The times are local to the effect: b runs from 0.5 to 2.5, so at time 1 it shows 0.500 of
  // 2.00.
  const char* effects[] = {"probe: fx/a.xml 1.000 / 10.00", "probe: fx/b.xml 0.500 / 2.00",
                           "probe_cat6: fx/probe_cat6.xml 1.000 / 4.00"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(effects[i]);
    const Line* l = Find(effects[i]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->line, 4 + i);
    EXPECT_EQ(l->x, 30);
    // Effect i owns two entries, its text at 2i and its ON or OFF at 2i + 1, so b's state is at
    // index 3.
    EXPECT_EQ(lines[static_cast<size_t>(i) * 2 + 1].text, "ON");
    EXPECT_EQ(lines[static_cast<size_t>(i) * 2 + 1].line, 4 + i);
    EXPECT_EQ(lines[static_cast<size_t>(i) * 2 + 1].x, 5);
  }
  struct Counter {
    const char* text;
    int line;
  } counters[] = {{"meshes 2 / 3", 8}, {"faces 200 / 300", 9}, {"vertices 600 / 900", 10}};
  for (const Counter& c : counters) {
    const Line* l = Find(c.text);
    ASSERT_NE(l, nullptr) << c.text;
    EXPECT_EQ(l->line, c.line) << c.text;
    EXPECT_EQ(l->x, 10);
    EXPECT_EQ(l->color, 0xFFFFFFFFu);
  }
  // The shadow and the coloured text share a scene: nine lines are eighteen text draws but nine
  // BeginScene calls.
  EXPECT_EQ(dev.CallsStartingWith("BeginScene").size(), lines.size()) << "each line its own scene";
}

TEST_F(OverlayTest, AnEffectSwitchedOffIsListedWithARedOff) {
  Load("fx=fx/a.xml start=0 length=10\r\nfx=fx/b.xml start=0 length=10\r\n", {"a"});
  // A value above zero is not enough to switch an effect on: 0.49 still counts as off.
  SetKey(GetTrack(*device, "b.ON", false), {0, 0.49f, 0});
  Frame();
  ASSERT_EQ(lines.size(), 2u * 2 + 3);
  EXPECT_EQ(lines[1].text, "ON");
  EXPECT_EQ(lines[1].color, 0xAA22FF22u);
  EXPECT_EQ(lines[2].text, "probe: fx/b.xml 1.000 / 10.00") << "listed although off";
  EXPECT_EQ(lines[3].text, "OFF");
  EXPECT_EQ(lines[3].color, 0xAAFF2222u);
  EXPECT_EQ(lines[3].line, 5);
  // Neither Update nor Render was recorded, so being listed does not depend on having run.
  EXPECT_TRUE(ProbeEffect::CallsOf("fx/b.xml") == std::vector<std::string>{"Load"}) << "and not drawn";
}

TEST_F(OverlayTest, CategoryColoursAndTheFallbackToThePreviousLine) {
  // probe: category 2; probe_cat6: 6; probe_cat9: outside the table.
  Load("fx=fx/probe_cat9.xml\r\nfx=fx/probe_cat6.xml\r\nfx=fx/a.xml\r\nfx=fx/probe_cat9.xml\r\n",
       {"probe_cat9", "probe_cat6", "a"});
  Frame();
  ASSERT_EQ(lines.size(), 4u * 2 + 3);
  // Effect texts are at the even indices. The category 9 effect stands first and last, so it shows
  // both fallbacks: white with no line before it, then the colour of the line above.
  EXPECT_EQ(lines[0].color, 0xFFFFFFFFu) << "before any known category: white";
  EXPECT_EQ(lines[2].color, 0xFF999999u) << "category 6";
  EXPECT_EQ(lines[4].color, 0xFFAAFFAAu) << "category 2 after 6";
  EXPECT_EQ(lines[6].color, 0xFFAAFFAAu) << "outside the table: the previous line's colour";

  const gfx::Color table[] = {0xFF9999FF, 0xFFFFFF99, 0xFFAAFFAA, 0xFFFF9999, 0xFFFFFFFF, 0xFF99FFFF, 0xFF999999};
  // The fallback 1u is not a colour of the table, so a hit cannot be confused with a miss. The two
  // calls below take the nearest indices outside it, -1 and 7.
  for (int c = 0; c < 7; ++c) EXPECT_EQ(CategoryColor(c, 1u), table[c]) << c;
  EXPECT_EQ(CategoryColor(-1, 1u), 1u);
  EXPECT_EQ(CategoryColor(7, 1u), 1u);
}

TEST_F(OverlayTest, NothingWithDebugInfoOff) {
  WriteConfig(dir.string(), "<debug_info>0</debug_info>");
  Load("fx=fx/a.xml\r\n", {"a"});
  // Drops the calls recorded during set-up, so the draw check below covers this frame alone.
  dev.ClearCalls();
  Frame();
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(dev.CallsStartingWith("DrawIndexedPrimitiveUP").empty());
}

// ---- the context's texts ------------------------------------------------------------------

class SilentMusic : public MusicPlayer {
 public:
  bool Load(const std::string&) override { return true; }
  void SetVolume(float) override {}
  void SetPaused(bool) override {}
  bool IsPlaying() override { return false; }
  void SetPosition(float s) override { position = s; }
  float GetPosition() override { return position; }
  // The last value set; no playback moves it on.
  float position = 0;
};

// Drives a DemoContextData frame by frame with a chosen set of held keys and returns the texts it
// drew. Start writes the config and builds the context; Frame needs the `ctx` it sets.
class ContextTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellFlags();
    os::SetInputBackend(&keys);
    // A device that already exists is left in place. `sync_` is set only when this fixture made
    // one, and TearDown uses that to decide whether to clear the global.
    if (!syncDevice) {
      sync_ = std::make_unique<SyncDevice>("sync");
      syncDevice = sync_.get();
    }
    r.InitDevice(nullptr);
    // The context's texts have different top offsets, so none is subtracted and the tests check
    // `top` instead of `line`.
    SetTextDrawObserver(Collect(&lines, 0));
  }
  void TearDown() override {
    SetTextDrawObserver(nullptr);
    ResetShellFlags();
    os::SetInputBackend(nullptr);
    configStore.ReadConfig("", "/nonexistent/config.xml");
    std::filesystem::remove_all(dir);
    // The contexts are destroyed before the sync device is released, so syncDevice still points to
    // a live object while they go.
    shell.contexts.clear();
    if (sync_) {
      syncDevice = nullptr;
      sync_.reset();
    }
  }
  std::unique_ptr<SyncDevice> sync_;
  void Start(int debugInfo, int showFps) {
    std::filesystem::create_directories(dir);
    // The config has to be read before the context is constructed below, so that its settings are
    // already in force.
    WriteConfig(dir.string(),
                "<timeline_file>timeline.txt</timeline_file><music_file>m.ogg</music_file><start_time>2.5</start_time>"
                "<end_time>90</end_time><rewind_speed_fast>8</rewind_speed_fast><rewind_speed_slow>1</rewind_speed_slow>"
                "<show_fps>" + std::to_string(showFps) + "</show_fps><debug_info>" + std::to_string(debugInfo) +
                    "</debug_info>");
    DemoContextParts parts;
    parts.makeMusic = [] { return std::make_unique<SilentMusic>(); };
    parts.loadTimeline = false;
    shell.hasFocus = true;
    shell.contexts.push_back(std::make_unique<DemoContextData>(parts));
    // The cast relies on the context just added being the first one, so shell.contexts must be
    // empty when Start is called.
    ctx = static_cast<DemoContextData*>(shell.FirstContext());
  }
  // One frame with the given keys held; the texts it drew.
  std::vector<std::string> Frame(std::set<int> held = {}) {
    keys.down = std::move(held);
    ctx->frameDelta = 0.0f;
    ctx->BeginFrame();
    // Emptied after BeginFrame, so the result covers Update and Draw. When Update returns false,
    // Draw is skipped.
    lines.clear();
    if (ctx->Update()) ctx->Draw();
    std::vector<std::string> texts;
    for (const Line& l : lines) texts.push_back(l.text);
    return texts;
  }

  HeldKeys keys;
  RecordingRenderer rec{640, 360, 16.0f / 9.0f};
  gfx::RecordingDevice& dev = rec.device;
  Renderer& r = rec.r;
  std::vector<Line> lines;
  DemoContextData* ctx = nullptr;
  std::filesystem::path dir = TestDirPath("dp_ctxtext");
};

using Texts = std::vector<std::string>;

TEST_F(ContextTextTest, HideLabelAndFrameRateGoAndComeBackWithF2) {
  Start(1, 1);
  // The render pass's counters (no timeline: no effect lines), then the context's own texts.
  const Texts both = {"meshes 0 / 0", "faces 0 / 0", "vertices 0 / 0", "HIDE (F2)", "fps 0\ntime 2.500"};
  EXPECT_EQ(Frame(), both);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].x, 5);
  EXPECT_EQ(lines[3].color, 0xFF888888u);
  EXPECT_EQ(lines[3].top, 5) << "line 0, top 5";
  EXPECT_EQ(lines[4].x, 10);
  EXPECT_EQ(lines[4].color, 0xFFFFFFFFu);
  EXPECT_EQ(lines[4].top, 1 * 12 + 10) << "line 1, top 10";

  EXPECT_EQ(Frame({os::VK_F2}), Texts{}) << "F2 hides";
  EXPECT_EQ(Frame({os::VK_F2}), Texts{}) << "held down it does not toggle again";
  // F2 acts on the change from up to down. This frame without the key alters nothing on screen,
  // but it makes the next press count as a new one.
  EXPECT_EQ(Frame(), Texts{});
  EXPECT_EQ(Frame({os::VK_F2}), both) << "pressed again it shows the texts again";
}

TEST_F(ContextTextTest, ShowFpsIsTheLevelOfTheFrameRateText) {
  // Level 0 gives no frame rate text, level 1 needs debug_info as well, and level 2 shows it even
  // with debug_info off or the other texts hidden.
  struct Case {
    int debugInfo, showFps;
    bool hidden;
    Texts expected;
  } cases[] = {
      {1, 0, false, {"meshes 0 / 0", "faces 0 / 0", "vertices 0 / 0", "HIDE (F2)"}},
      {0, 1, false, {}},
      {0, 2, false, {"fps 0\ntime 2.500"}},
      {1, 2, true, {"fps 0\ntime 2.500"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "debug_info " << c.debugInfo << " show_fps " << c.showFps);
    // Removes the previous case's context, as Start takes the first one in the list.
    shell.contexts.clear();
    Start(c.debugInfo, c.showFps);
    // Set directly rather than by an F2 press, so the single frame runs with no key held.
    shell.debugHidden = c.hidden;
    EXPECT_EQ(Frame(), c.expected);
  }
}

}  // namespace
