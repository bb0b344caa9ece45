// The timeline: file format, entries, and the update and render passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "demo/effect_factory.h"
#include "demo/timeline.h"
#include "support/recorded_calls.h"
#include "support/recording_renderer.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/shader.h"
#include "effect_probe.h"
#include "probe_timeline_fixture.h"
#include "platform/os/debug.h"
#include "platform/os/read_file.h"
#include "platform/os/message.h"

namespace fs = std::filesystem;

namespace {

// Follows a timeline from raw text to drawn frames. The first tests call the parsing steps
// directly: text is split into lines, attributes are read from a line, and an entry is built from
// them. The later ones write files into the fixture's directory, load them and run SetTime
// followed by the update or render pass, watching the probes' log and the hooks. Sinks, hooks and
// observers are global and refer to test locals, so each is removed by its test, its helper or the
// fixture.
std::vector<std::string> Split(const std::string& text) {
  return SplitTimelineLines(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Collects debug lines while alive.
struct DebugCapture {
  std::vector<std::string> lines;
  DebugCapture() {
    // The sink keeps a pointer to this object, so a capture must stay where it was created and not
    // be copied.
    os::SetDebugSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~DebugCapture() { os::SetDebugSink(nullptr); }
  // Looks for part of a line, so tests need not fix the whole wording of a message.
  bool Has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// ---------------------------------------------------------------------------
// Lines and comments
// ---------------------------------------------------------------------------

// The last line counts however the file ends (a file written on Linux ends in
// a single LF, which is its last byte).
TEST(TimelineText, LinesCommentsAndTheLastLine) {
  // Reading resumes at the closer of a block comment, not behind it, so the closer itself stays in
  // the text. The star of an opener is not used a second time to close it, which is why the slash
  // right after it ends nothing.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"single LF at the end", "fx=a\n", {"fx=a"}},
      {"CR LF at the end reads the line", "fx=a\r\n", {"fx=a"}},
      {"last of two LF lines", "fx=a\nfx=b\n", {"fx=a", "fx=b"}},
      {"no line end at all", "fx=a", {"fx=a"}},
      {"one character without a line end", "x", {"x"}},
      {"CR alone ends lines", "fx=a\rfx=b\rx", {"fx=a", "fx=b", "x"}},
      {"last line a comment without a line end", "fx=a\n// fx=b", {"fx=a"}},
      {"last line inside an unclosed block", "fx=a\n/* fx=b", {"fx=a"}},
      {"empty lines vanish", "\r\n\r\nfx=a\r\n\r\n", {"fx=a"}},
      {"empty file", "", {}},
      {"one byte", "\n", {}},
      {"line comment", "// fx=a\r\nfx=b // start=5\r\n", {"fx=b "}},
      {"block comment inside a line keeps its closer", "fx=a /* start=5 */ length=2\r\n", {"fx=a */ length=2"}},
      {"block comment across lines", "/* fx=a\r\nfx=b\r\n*/ fx=c\r\n", {"*/ fx=c"}},
      {"comment opener at the end of a line stays", "fx=a /\r\n", {"fx=a /"}},
      {"unclosed block hides the rest", "fx=a\r\n/* fx=b\r\nfx=c\r\n", {"fx=a"}},
      {"/*/ does not close", "/*/ fx=a\r\nfx=b */ x\r\n", {"*/ x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text), c.lines) << c.name;
}

// Line numbers for messages: CR LF, CR and LF each end one line; empty and
// comment lines are counted though they give no entry.
TEST(TimelineText, LineNumbersCountEveryLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> numbers;
    int lastLine;  // the file's last line, after its last line end
  } cases[] = {
      {"LF", "fx=a\n\nfx=b\n", {1, 3}, 4},
      {"CR LF", "// c\r\nfx=a\r\n\r\nfx=b", {2, 4}, 4},
      {"CR", "fx=a\r\rfx=b\r", {1, 3}, 4},
      {"mixed", "fx=a\r\n\rfx=b\nfx=c", {1, 3, 4}, 4},
      {"block comment across lines", "/* x\ny */ fx=a\n", {2}, 3},
      {"empty", "", {}, 1},
  };
  for (const Case& c : cases) {
    std::vector<int> numbers;
    int lastLine = 0;
    SplitTimelineLines(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), &numbers, &lastLine);
    EXPECT_EQ(numbers, c.numbers) << c.name;
    EXPECT_EQ(lastLine, c.lastLine) << c.name;
  }
}

TEST(TimelineText, OverlongLineIsCutWithADebugLine) {
  DebugCapture debug;
  // 3005 characters against a limit of 2047.
  std::string line = "fx=a " + std::string(3000, 'x');
  std::vector<std::string> lines = Split(line + "\r\nfx=b\r\n");
  // The part that was cut is dropped up to the line end and does not turn into a line of its own.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), kTimelineMaxLine);
  EXPECT_EQ(lines[0], line.substr(0, kTimelineMaxLine));
  EXPECT_EQ(lines[1], "fx=b");
  EXPECT_TRUE(debug.Has("longer than 2047"));
}

// ---------------------------------------------------------------------------
// Attributes
// ---------------------------------------------------------------------------

TEST(TimelineText, ReadAttributeSubstringAndQuotingRules) {
  // The key is searched for as plain text, the next equals sign after it is taken, and the value
  // is read from there. A blank ends a value outside quotes; inside quotes it is left out and
  // reading goes on. A key or equals sign that is not found gives an empty value.
  struct Case {
    std::string line, key, value;
  } cases[] = {
      {"fx=a.xml start=5", "fx", "a.xml"},
      {"start=5 fx=a.xml", "fx", "a.xml"},
      {"fx= \n a.xml", "fx", "a.xml"},            // blanks and line feeds after '='
      {"fx=\"my file.xml\" start=1", "fx", "myfile.xml"},  // blanks never copied
      {"fx=\"a.xml\"start=1", "fx", "a.xml"},     // second quote ends the value
      {"fx=a\"b c\"", "fx", "abc"},               // quoting starts mid-value
      {"[fx=a.xml]", "fx", "a.xml"},              // ']' ends a value
      {"<e fx=\"a.xml\"/>", "fx", "a.xml"},       // XML-like: the closing quote ends it
      {"mystart=4 start=2", "start", "4"},        // first substring match wins
      {"fx=fx/start.xml start=2", "start", "2"},  // match in a value, next '=' after it
      {"start 5", "start", ""},                   // no '='
      {"length=2", "start", ""},                  // key missing
      {"fx=", "fx", ""},
      {"fx= ", "fx", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAttribute(c.line, c.key), c.value) << c.line;
}

TEST(TimelineText, OverlongValueIsCutWithADebugLine) {
  DebugCapture debug;
  std::string v = ReadAttribute("rt16b=" + std::string(600, 'r'), "rt16b");
  EXPECT_EQ(v, std::string(kTimelineMaxValue, 'r'));
  EXPECT_TRUE(debug.Has("longer than 511"));

  // Takes over the sink from the first capture, which receives nothing from here on.
  DebugCapture debugFx;
  TimelineEntry e;
  ASSERT_TRUE(ParseTimelineEntry("fx=" + std::string(300, 'f'), e));
  // 300 characters pass the general limit of 511 but not the shorter one of 255 that holds for fx,
  // so it is this second cut that applies.
  EXPECT_EQ(e.fx, std::string(kTimelineMaxFx, 'f'));
  EXPECT_TRUE(debugFx.Has("longer than 255"));
}

TEST(TimelineText, EntryTimesDefaultsAndNumbers) {
  struct Case {
    std::string line;
    // With a length the end is start + length, so 5 and 2 give 7. With none it is start + 10000.
    // Only a length of exactly -10000 makes the entry use its end value, and if that is -10000
    // too, the end counts as missing.
    float start, end;
    int clear;
    bool missingEnd;
  } cases[] = {
      {"fx=a start=5", 5, 10005, 0, false},
      {"fx=a start=5 length=2", 5, 7, 0, false},
      {"fx=a start=5 end=9 length=-10000", 5, 9, 0, false},
      {"fx=a start=5 end=9", 5, 10005, 0, false},  // end alone is not used
      {"fx=a end=-10000 length=-10000", 0, -10000, 0, true},
      {"fx=a end=-9999 length=-10000", 0, -9999, 0, false},
      {"fx=a end=3 length=-9999", 0, 3, 0, false},  // -9999 counts as "no length"
      {"fx=a", 0, 10000, 0, false},
      {"fx= a start=2", 2, 10002, 0, false},  // blanks after '=' are skipped
      {"fx=a start=abc length=x", 0, 10000, 0, false},  // unparsable: defaults
      {"fx=a start=1.5s length=2e0 clear=3.7", 1.5f, 3.5f, 3, false},
      {"fx=a start=1e", 0, 10000, 0, false},  // a stream read rejects "1e"
      {"fx=a clear=4", 0, 10000, 4, false},
  };
  for (const Case& c : cases) {
    TimelineEntry e;
    // A number is read as far as it goes: 1.5s gives 1.5, and with a length of 2e0 the end is 3.5.
    // For clear the fraction is dropped, so 3.7 becomes 3.
    ASSERT_TRUE(ParseTimelineEntry(c.line, e)) << c.line;
    EXPECT_EQ(e.fx, "a") << c.line;
    EXPECT_FLOAT_EQ(e.start, c.start) << c.line;
    EXPECT_FLOAT_EQ(e.end, c.end) << c.line;
    EXPECT_EQ(e.clear, c.clear) << c.line;
    EXPECT_EQ(e.missingEnd, c.missingEnd) << c.line;
  }
  TimelineEntry e;
  // A line without a value for fx is no entry. This is how other text in the file is passed over
  // instead of being reported.
  for (const char* line : {"start=5", "fx", "fx=", "fx=]"}) EXPECT_FALSE(ParseTimelineEntry(line, e)) << line;
}

TEST(TimelineText, TargetListOrderAndFormats) {
  using F = gfx::Format;
  const F h = F::A16B16G16R16F, w = F::A32B32G32R32F;
  struct Case {
    std::string line;
    // The list starts with the plain rt16b, then the plain rt32b, then the numbered keys, whatever
    // their order in the line. Position matters because it becomes the index at which the target
    // is bound. A numbered key alone also answers the search for the plain one, so its target
    // appears twice.
    std::vector<std::pair<std::string, F>> targets;
    bool dbuf;
  } cases[] = {
      {"fx=a", {}, false},
      {"fx=a rt16b=scene", {{"scene", h}}, false},
      {"fx=a rt16b1=glow", {{"glow", h}, {"glow", h}}, false},  // rt16b matches rt16b1
      {"fx=a rt16b=x rt16b1=y", {{"x", h}, {"y", h}}, false},
      {"fx=a rt16b1=y rt16b=x", {{"y", h}, {"y", h}}, false},    // plain key must come first
      {"fx=a rt16b=q rt32b=r rt16b3=s rt32b2=p", {{"q", h}, {"r", w}, {"s", h}, {"p", w}}, false},
      {"fx=a rt32b2=p rt16b=q rt32b=r", {{"q", h}, {"p", w}, {"p", w}}, false},  // rt32b matches rt32b2
      {"fx=a rt16b=\"m n\" dbuf=true", {{"mn", h}}, true},
      {"fx=a rt16b=m dbuf=True", {{"m", h}}, false},
      {"fx=a rt16b=m dbuf=\"true\"", {{"m", h}}, true},
      {"fx=a rt16b=m dbuf=trueish", {{"m", h}}, false},
  };
  for (const Case& c : cases) {
    TimelineEntry e;
    ASSERT_TRUE(ParseTimelineEntry(c.line, e));
    std::vector<std::pair<std::string, F>> got;
    for (const TargetSpec& t : e.targets) got.emplace_back(t.name, t.format);
    EXPECT_EQ(got, c.targets) << c.line;
    // The value must be exactly true once its quotes are gone; True and trueish leave double
    // buffering off.
    EXPECT_EQ(e.doubleBuffered, c.dbuf) << c.line;
  }
}

// ---------------------------------------------------------------------------
// Loading and passes, with effect XML files and a sync device
// ---------------------------------------------------------------------------

class TimelineRun : public ProbeTimelineFixture {
 protected:
  // Relative paths land in the scratch directory, which the fixture has made the working
  // directory. Binary mode keeps the line ends exactly as the test wrote them.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Loads `text` as timeline.txt.
  bool LoadText(const std::string& text) {
    Write("timeline.txt", text);
    // Loading again through this helper adds to the effects already there, so indices go on
    // counting from the first load.
    return timeline.Load("timeline.txt");
  }
  // Switches the effect of fx/<name>.xml on (1) or off (0) from row 0.
  void SetOn(const std::string& name, float value) {
    // The fixture's row stays 0 unless a test changes it, so a key at row 0 takes effect at once.
    SetKey(GetTrack(*device, name + ".ON", false), {0, value, 0});
  }
  // Runs one frame's SetTime and update pass.
  void Frame(float now) {
    timeline.SetTime(now, 0.02f);
    timeline.UpdatePass();
  }
  // The cast holds because the timelines loaded here create only the probe type. A wrong index
  // throws from at().
  ProbeEffect& Probe(size_t i) { return static_cast<ProbeEffect&>(*timeline.Effects().at(i)); }
};

TEST_F(TimelineRun, EntriesAreFilledBeforeLoadAndKeepFileOrder) {
  std::vector<std::string> pumped;
  // Called once for each effect created. It refers to the local list, and the fixture's TearDown
  // removes it.
  SetCreateEffectPump([&] { pumped.push_back("pump"); });
  ASSERT_TRUE(LoadText(
      "// the demo\r\n"
      "<effect fx=\"fx/b.xml\" start=\"2\" length=\"3\" rt16b=\"scene\" rt32b=\"depth\" clear=\"3\" dbuf=\"true\"/>\r\n"
      "[fx=fx/a.xml start=1 clear=4]\r\n"
      "start=9\r\n"
      "/* fx=fx/c.xml\r\n*/\r\n"));
  // Only two lines give effects: start=9 has no fx, and c lies inside a block comment.
  ASSERT_EQ(timeline.Effects().size(), 2u);
  EXPECT_EQ(pumped.size(), 2u);
  EXPECT_EQ(timeline.FileName(), "timeline.txt");

  const ProbeEffect& b = Probe(0);
  EXPECT_EQ(b.EffectFile(), "fx/b.xml");
  EXPECT_EQ(b.EffectType(), "probe");
  EXPECT_EQ(b.StartTime(), 2.0f);
  // Start 2 plus length 3.
  EXPECT_EQ(b.EndTime(), 5.0f);
  EXPECT_EQ(b.ClearFlags(), 3);
  EXPECT_TRUE(b.DoubleBuffered());
  ASSERT_EQ(b.Targets().size(), 2u);
  EXPECT_EQ(b.Targets()[0].name, "scene");
  EXPECT_EQ(b.Targets()[1].format, gfx::Format::A32B32G32R32F);
  ASSERT_NE(b.OnTrack(), nullptr);
  EXPECT_EQ(b.OnTrack()->name, "b.ON");
  // Load saw the finished entry with the Layout owned by the effect.
  EXPECT_EQ(b.startAtLoad, 2.0f);
  EXPECT_EQ(b.fileAtLoad, "fx/b.xml");
  EXPECT_EQ(b.layoutOwnerAtLoad, &b);

  const ProbeEffect& a = Probe(1);
  EXPECT_EQ(a.ClearFlags(), 0) << "clear 4 has no known bit";
  // Start 1 plus the default length of 10000.
  EXPECT_EQ(a.EndTime(), 10001.0f);
  // Loading neither updates nor draws.
  EXPECT_EQ(ProbeEffect::CallsOf("fx/b.xml"), std::vector<std::string>{"Load"});

  // The timeline and both effect files are in the loaded-file list.
  EXPECT_EQ(LoadedFiles().count("timeline.txt"), 1u);
  EXPECT_EQ(LoadedFiles().at("timeline.txt"), kLoadedTimeline);
  EXPECT_EQ(LoadedFiles().count("fx/a.xml"), 1u);
}

TEST_F(TimelineRun, LoadFailuresEndTheProgramWithTheirBoxes) {
  struct Case {
    std::string text, caption, message;
    // The exit code handed over with the box: 0 for the missing end, -1 for the others.
    int code;
  } cases[] = {
      {"fx=fx/a.xml end=-10000 length=-10000\r\n", "Timeline error",
       "Error:\nYou have to specify either end or length in timeline, missing for effect file \"fx/a.xml\"", 0},
      {"fx=fx/nothere.xml\r\n", "Error in timeline",
       "Error:\nEffect xml file \"fx/nothere.xml\" not found or error in parsing.\n(timeline timeline.txt, line 2)",
       -1},
      {"fx=fx/broken.xml\r\n", "Error in timeline",
       // The box says what the parser found wrong, and where.
       "Error:\nEffect xml file \"fx/broken.xml\" not found or error in parsing.\nline 1: not valid XML (XML_ERROR_PARSING)"
       "\n(timeline timeline.txt, line 2)",
       -1},
      {"fx=fx/upper.xml\r\n", "Error in timeline",
       "Error:\nUnknown effect name \"Mesh\" in timeline.\n(effect xml fx/upper.xml, timeline timeline.txt, line 2)", -1},
      {"\r\n// no type\r\nfx=fx/notype.xml\r\n", "Error in timeline",
       "Error:\nEffect xml file \"fx/notype.xml\" has no type attribute on its root element (timeline "
       "timeline.txt, line 4).",
       -1},
  };
  for (const Case& c : cases) {
    // A new timeline for each case, because effects of earlier loads would stay in a shared one
    // and spoil the count below.
    Timeline t;
    Write("timeline.txt", "fx=fx/c.xml\r\n" + c.text + "fx=fx/b.xml\r\n");
    try {
      t.Load("timeline.txt");
      // Reached only if Load returns. The fixture has fatal errors thrown as exceptions, so the
      // test survives what would end the program.
      ADD_FAILURE() << "no box for " << c.text;
    } catch (const os::FatalError& e) {
      EXPECT_EQ(e.caption, c.caption);
      EXPECT_EQ(e.text, c.message);
      EXPECT_EQ(e.code, c.code);
    }
    // The lines before the faulty one were created; none after it.
    EXPECT_EQ(t.Effects().size(), 1u) << c.text;
  }
}

TEST_F(TimelineRun, UnreadableOrEmptyTimelines) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(timeline.Load("missing.txt"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: datafile missing.txt not found.\n"), std::string::npos) << err;
  EXPECT_EQ(timeline.FileName(), "") << "a failed load changes nothing";

  // An empty file is a valid timeline without effects, unlike a missing one, for which Load
  // returns false.
  EXPECT_TRUE(LoadText(""));
  EXPECT_TRUE(timeline.Effects().empty());
}

TEST_F(TimelineRun, AFileEndingInsideAnEffectLineIsWarnedAboutWithItsLine) {
  std::vector<std::string> warnings;
  // Refers to the local list, so it has to be removed before the test returns.
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  struct Case {
    std::string text;
    int line;  // 0: no warning
  } cases[] = {
      // Cut in the middle of its last value: the target name is a stub.
      {"fx=fx/a.xml\r\n// b next\r\nfx=fx/b.xml start=0 length=8 rt16b=r", 3},
      {"fx=fx/a.xml\nfx=fx/b.xml", 2},
      {"fx=fx/a.xml\nfx=fx/b.xml\n", 0},
      {"fx=fx/a.xml\r\nfx=fx/b.xml\r\n", 0},
      {"fx=fx/a.xml\n// a comment without a line end", 0},
  };
  for (const Case& c : cases) {
    warnings.clear();
    // Warning state is reset for each case, so that no case depends on what an earlier one
    // reported.
    os::ResetWarnings();
    ASSERT_TRUE(LoadText(c.text));
    if (c.line == 0) {
      // The last case also ends without a line end, but inside a comment, where no entry can have
      // been cut short.
      EXPECT_TRUE(warnings.empty()) << c.text << ": " << (warnings.empty() ? "" : warnings[0]);
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << c.text;
    EXPECT_NE(warnings[0].find("timeline.txt line " + std::to_string(c.line) + ": the file ends inside"),
              std::string::npos)
        << warnings[0];
  }
  os::SetWarningSink(nullptr);
  os::ResetWarnings();
}

TEST_F(TimelineRun, ATimelineOverTheTextLimitIsRefusedUnreadWithItsSize) {
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  os::ResetWarnings();
  {
    // Sparse: the size is there without the disk space.
    std::ofstream out("timeline.txt", std::ios::binary);
    out << "fx=fx/a.xml\n";
    // The byte written next lies at offset 67108864 + 10, which makes the file 67108864 + 11 =
    // 67108875 bytes long, the number looked for in the warning.
    out.seekp(static_cast<std::streamoff>(os::kTextFileLimit) + 10);
    out << "x";
  }
  EXPECT_TRUE(timeline.Load("timeline.txt"));
  // The first line alone would be a good entry. An empty list shows that none of the file was
  // used, while Load still reports success.
  EXPECT_TRUE(timeline.Effects().empty());
  bool named = false;
  // Name, size and limit must all stand in the same warning; other warnings may be present.
  for (const std::string& w : warnings)
    named = named || (w.find("timeline.txt") != std::string::npos && w.find("67108875 bytes") != std::string::npos &&
                      w.find("limit of 67108864 bytes") != std::string::npos);
  EXPECT_TRUE(named) << (warnings.empty() ? "no warning" : warnings[0]);
  os::SetWarningSink(nullptr);
  os::ResetWarnings();
}

TEST_F(TimelineRun, EmptyNameReloadsTheLastFileAndAppends) {
  ASSERT_TRUE(LoadText("fx=fx/a.xml\r\n"));
  Write("timeline.txt", "fx=fx/a.xml\r\nfx=fx/b.xml\r\n");
  // An empty name stands for the file loaded last, so this works only after a successful load.
  ASSERT_TRUE(timeline.Load(""));
  EXPECT_EQ(timeline.FileName(), "timeline.txt");
  // Effects are never removed: the re-read lines are added after the old ones.
  ASSERT_EQ(timeline.Effects().size(), 3u);
  EXPECT_EQ(Probe(0).EffectFile(), "fx/a.xml");
  EXPECT_EQ(Probe(2).EffectFile(), "fx/b.xml");
  // The preload list never gets an empty name.
  EXPECT_EQ(LoadedFiles().count(""), 0u);
  EXPECT_EQ(LoadedFiles().count("timeline.txt"), 1u);
}

TEST_F(TimelineRun, TimelineComesFromTheDataPack) {
  std::string body = "fx=fx/a.xml start=1\r\nfx=fx/b.xml\r\n";
  // The entry has a directory in front of its name, and the plain timeline.txt asked for below
  // must still find it.
  std::string pack = "demo/timeline.txt";
  pack += '\0';
  uint32_t n = static_cast<uint32_t>(body.size());
  // The size goes in as four bytes, lowest first, before the body. A size that does not match the
  // body would put the next entry in the wrong place.
  pack += std::string{char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF), char(n >> 24)};
  pack += body;
  Write("datapack.dat", pack);
  ASSERT_TRUE(timeline.Load("timeline.txt"));
  EXPECT_EQ(timeline.Effects().size(), 2u);

  Timeline none;
  // With a pack present, a name it does not hold still loads as empty. Without one, a missing file
  // makes Load fail.
  EXPECT_TRUE(none.Load("other.txt")) << "a name the pack lacks is a timeline without lines";
  EXPECT_TRUE(none.Effects().empty());
}

TEST_F(TimelineRun, UpdatePassRunsActiveSwitchedOnEffectsInOrder) {
  ASSERT_TRUE(LoadText(
      "fx=fx/a.xml start=5 length=2\r\n"
      "fx=fx/b.xml start=0\r\n"
      "fx=fx/c.xml start=0\r\n"));
  SetOn("a", 1.0f);
  SetOn("b", 1.0f);  // c's track has no keys: off
  // Every update pass starts the scene state and the mesh counters from their defaults,
  // whatever the frame before left in them.
  int resets = 0;
  auto frame = [&](float now) {
    sceneOffset = math::Vector4{1, 2, 3, 1};
    sceneLights.resize(2);
    meshStats.meshesDrawn = 7;
    Frame(now);
    if (sceneOffset.x == 0.0f && sceneOffset.w == 0.0f && sceneLights.empty() && meshStats.meshesDrawn == 0) ++resets;
  };
  ProbeEffect::Log().clear();

  frame(4.0f);  // a not yet active
  frame(5.0f);  // a at its start
  frame(7.0f);  // a at its end
  frame(7.5f);  // a done

  EXPECT_EQ(resets, 4);
  EXPECT_EQ(ProbeEffect::CallsOf("fx/a.xml"), (std::vector<std::string>{"Update", "Update"}));
  EXPECT_EQ(ProbeEffect::CallsOf("fx/b.xml").size(), 4u);
  EXPECT_TRUE(ProbeEffect::CallsOf("fx/c.xml").empty()) << "a track without keys never switches on";

  // Order within a frame, and currentEffect is the effect being updated.
  const auto& log = ProbeEffect::Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[1].file, "fx/a.xml");
  EXPECT_EQ(log[2].file, "fx/b.xml");
  for (const ProbeCall& c : log) EXPECT_EQ(c.current, c.self);
  EXPECT_EQ(log[1].localTime, 0.0f);
  EXPECT_EQ(log[3].localTime, 2.0f);
  // currentEffect stays on the last effect processed (c, active though off).
  EXPECT_EQ(currentEffect, timeline.Effects()[2].get());
}

TEST_F(TimelineRun, ReloadKeysServeActiveEffectsAndAreCleared) {
  ASSERT_TRUE(LoadText(
      "fx=fx/a.xml start=0 length=10\r\n"
      "fx=fx/b.xml start=20\r\n"));
  SetOn("a", 1.0f);
  SetOn("b", 1.0f);
  // A shader an effect reloads counts in F6's line: one that cannot compile (no device in
  // this test) is one that failed.
  ProbeEffect::Observer() = [](const ProbeCall& c) {
    if (c.what != "ReloadShaders") return;
    Shader shader;
    shader.Load("shaders/none.fx");
  };

  Frame(1.0f);
  Layout* before = Probe(0).GetLayout();
  EXPECT_FLOAT_EQ(before->GetFloat("value"), 1.0f);
  Write("fx/a.xml", "<effect type=\"probe\"><value>2</value></effect>");
  ProbeEffect::Log().clear();

  shell.reloadRequested = true;
  shell.shaderReloadRequested = true;
  ::testing::internal::CaptureStderr();
  Frame(1.0f);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\nreloaded 1 effect file\nreloaded 1 shader, 1 failed and draws nothing\n"), std::string::npos)
      << "F5 and F6 say what they did:\n" << err;
  EXPECT_EQ(ProbeEffect::CallsOf("fx/a.xml"),
            (std::vector<std::string>{"LayoutReloaded", "ReloadShaders", "Update"}));
  EXPECT_TRUE(ProbeEffect::CallsOf("fx/b.xml").empty()) << "inactive effects are not reloaded";
  EXPECT_FALSE(shell.reloadRequested);
  EXPECT_FALSE(shell.shaderReloadRequested);

  // F5 re-read the file into a new Layout owned by the effect, with its track.
  Layout* after = Probe(0).GetLayout();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->owner, &Probe(0));
  EXPECT_FLOAT_EQ(after->GetFloat("value"), 2.0f);
  EXPECT_EQ(Probe(0).OnTrack(), &GetTrack(*device, "a.ON", false));

  ProbeEffect::Log().clear();
  Frame(1.0f);
  EXPECT_EQ(ProbeEffect::CallsOf("fx/a.xml"), std::vector<std::string>{"Update"}) << "served once";
  ProbeEffect::Observer() = nullptr;
}

// What each effect found in force when it drew, on the run's renderer: the colour targets
// at indices 0 and 1 (name and bits per channel, "back" for the back buffer, "-" for none)
// and the clears made since the draw before it.
struct PassWatch {
  RecordingRenderer rec{640, 360, 16.0f / 9.0f};
  std::vector<std::string> draws;
  size_t seen = 0;

  PassWatch() {
    ProbeEffect::Observer() = [this](const ProbeCall& c) {
      if (c.what != "Render") return;
      std::string d = "render " + c.file + " into " + TargetAt(0) + " " + TargetAt(1);
      const std::vector<std::string>& calls = rec.device.Calls();
      for (; seen < calls.size(); ++seen)
        if (RecordedCall call = ParseCall(calls[seen]); call.op == "Clear") d += ", cleared " + call.args[1];
      draws.push_back(d);
    };
  }
  ~PassWatch() { ProbeEffect::Observer() = nullptr; }
  std::string TargetAt(int index) {
    const std::string bound = rec.device.Name(rec.device.GetRenderTarget(index));
    if (bound == "null") return "-";
    if (bound == "backbuffer") return "back";
    for (const auto& e : rec.r.renderTargets)
      if (rec.device.Name(e->texture) == bound)
        return e->name + (e->format == gfx::Format::A32B32G32R32F ? "/32" : "/16");
    return "?";
  }
};

TEST_F(TimelineRun, RenderPassBindsClearsDrawsSwapsAndRestores) {
  ASSERT_TRUE(LoadText(
      "fx=fx/a.xml rt16b=scene rt32b=depth clear=3 dbuf=true\r\n"
      "fx=fx/b.xml clear=4\r\n"
      "fx=fx/c.xml rt16b1=glow clear=1\r\n"
      "fx=fx/a.xml start=50 rt16b=later\r\n"));
  SetOn("a", 1.0f);
  SetOn("b", 1.0f);  // c stays off for now
  PassWatch pass;
  timeline.SetTime(1.0f, 0.02f);
  timeline.RenderPass();
  // The pass's own clear (colour and depth) comes first; b's clear=4 has no bit the pass
  // reads, and b draws into the back buffer again.
  EXPECT_EQ(pass.draws, (std::vector<std::string>{"render fx/a.xml into scene/16 depth/32, cleared 3, cleared 3",
                                                  "render fx/b.xml into back -"}));
  ASSERT_NE(pass.rec.r.FindTexture("rt16b_buffer0"), nullptr) << "the shared scene target always exists";
  for (const char* twin : {"scene_prev", "depth_prev"})
    EXPECT_NE(pass.rec.r.FindTexture(twin), nullptr) << "double buffered: " << twin;
  EXPECT_EQ(pass.rec.r.FindTexture("later"), nullptr) << "an inactive entry binds nothing";

  // Switched on, c's lone rt16b1 is bound at indices 0 and 1 and cleared colour only.
  SetOn("c", 1.0f);
  pass.draws.clear();
  timeline.RenderPass();
  ASSERT_EQ(pass.draws.size(), 3u);
  EXPECT_EQ(pass.draws[2], "render fx/c.xml into glow/16 glow/16, cleared 1");
  EXPECT_EQ(pass.rec.device.GetRenderTarget(0), pass.rec.device.GetBackBuffer()) << "restored after c";
  EXPECT_EQ(currentEffect, timeline.Effects()[2].get()) << "the inactive last entry is not visited";
}

// Without a renderer the effects still draw, and nothing is bound or cleared.
TEST_F(TimelineRun, RenderPassWithoutARendererDrawsTheEffectsAlone) {
  ASSERT_TRUE(LoadText("fx=fx/a.xml rt16b=scene clear=3 dbuf=true\r\n"));
  SetOn("a", 1.0f);
  ASSERT_EQ(renderer, nullptr);
  ProbeEffect::Log().clear();
  timeline.SetTime(1.0f, 0.02f);
  timeline.RenderPass();
  EXPECT_EQ(ProbeEffect::CallsOf("fx/a.xml"), std::vector<std::string>{"Render"});
}

}  // namespace
