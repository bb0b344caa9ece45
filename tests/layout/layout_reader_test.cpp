// Reading XML into a Layout: names, attributes, content rules, track bindings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "data/loaded_files.h"
#include "layout/layout.h"
#include "layout_test_owner.h"
#include "platform/os/debug.h"

namespace {

std::string Doc(const std::string& body) { return "<effect type=\"glow\">" + body + "</effect>"; }

// Collects the debug lines sent while it lives.
struct DebugCapture {
  std::vector<std::string> lines;
  DebugCapture() {
    os::SetDebugSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~DebugCapture() { os::SetDebugSink(nullptr); }
};

TEST(LayoutReader, LayoutNameFromThePath) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"fx/camera.xml", "camera"},
      {"a/b/c.xml", "b/c"},
      {"timeline.xml", "timeline"},
      {"fx/$glow.xml", "glow"},
      {"fx/a.xml.xml", "a.xml"},  // only the first ".xml" goes
      {"fx/$a$b", "a$b"},         // only the first "$" goes
      {"", ""},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(LayoutNameOf(path), want) << path;
}

struct ContentCase {
  const char* element;
  int count;
  LayoutValue values;
  const char* text;
  size_t children;
};

TEST(LayoutReader, ElementContent) {
  const std::vector<ContentCase> cases = {
      {"<e>1,2,3</e>", 3, {1, 2, 3, 0}, "", 0},
      {"<e>1, 2.5,3</e>", 3, {1, 2.5f, 3, 0}, "", 0},
      {"<e>1,2,3,4,5</e>", 4, {1, 2, 3, 4}, "", 0},
      {"<e>x/plane.x</e>", 0, {}, "x/plane.x", 0},
      {"<e>abc</e>", 0, {}, "abc", 0},
      {"<e/>", 0, {}, "", 0},
      {"<e>5<f>1</f></e>", 1, {5, 0, 0, 0}, "", 0},           // first child text decides
      {"<e>\n  <f>1</f>\n  <g/>\n</e>", 0, {}, "", 2},         // white space between elements
      {"<e><f>1</f>tail<g/></e>", 0, {}, "", 2},               // stray text skipped
      {"<e><!-- c --><f>1</f><!-- d --><g/></e>", 0, {}, "", 2},  // comments skipped
      {"<e><!-- c -->7</e>", 1, {7, 0, 0, 0}, "", 0},
      {"<e><![CDATA[4,5]]></e>", 2, {4, 5, 0, 0}, "", 0},
      {"<e>\n    x/plane.x\n  </e>", 0, {}, "x/plane.x", 0},  // text on its own indented line
      {"<e> Hello \n\t  World </e>", 0, {}, "Hello World", 0},  // inner runs become one space
  };
  for (const ContentCase& c : cases) {
    auto layout = LayoutFromXml(Doc(c.element), nullptr);
    ASSERT_EQ(layout->children.size(), 1u) << c.element;
    const LayoutElement& e = layout->children[0];
    EXPECT_EQ(e.name, "e");
    EXPECT_EQ(e.componentCount, c.count) << c.element;
    EXPECT_EQ(e.values, c.values) << c.element;
    EXPECT_EQ(e.text, c.text) << c.element;
    EXPECT_EQ(e.children.size(), c.children) << c.element;
    for (const LayoutElement& child : e.children) EXPECT_EQ(child.root, layout.get());
  }
}

// A value read as numbers that holds other text too (one damaged byte, a typo) is
// read as far as it goes, which changes it quietly: the file and line are named.
TEST(LayoutReader, NumbersWithOtherTextMixedInAreWarnedAbout) {
  const struct {
    const char* value;
    bool warned;
  } cases[] = {
      {"5, 2.5, -3", false}, {" 1 ,2 ", false}, {"1e3, -0.5", false}, {"x/plane.x", false},
      {"5\xD3 2.5, -3", true}, {"1, 2,\xDF" "1, 0.8", true}, {"0.5f", true}, {"1,2,3,4,5", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    os::ResetWarnings();
    os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
    Layout layout;
    const std::string xml = std::string("<fx type=\"t\">\n  <position>") + c.value + "</position>\n</fx>\n";
    EXPECT_TRUE(layout.ReadLayoutFromText("", "fx/n.xml", xml.data(), xml.size()));
    os::SetWarningSink(nullptr);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.value;
    if (c.warned) {
      EXPECT_EQ(warnings[0].rfind("fx/n.xml:2: <position> value \"", 0), 0u) << warnings[0];
    }
  }
  os::ResetWarnings();
}

TEST(LayoutReader, Attributes) {
  auto layout = LayoutFromXml(
      Doc("<a type=\"t\" lang=\"FI\" id=\"i\" ref=\"r\" start=\" 1.5\" end=\"4s\" loopEnd=\"2\" fadeIn=\"0.5\""
          " fadeOut=\"0.25\" fadeInPow=\"2\" fadeOutPow=\"3\" loop=\"-1\" hide=\"1\" clear=\"1\" op=\"*\">1</a>"
          "<b curve=\"linear\" fadeOutCurve=\"cubic\" start=\"abc\" loop=\"x\" op=\"\"/>"
          "<c fadeInCurve=\"smooth\" curve=\"flat\"/>"),
      nullptr);
  const LayoutElement& a = layout->GetChild("a");
  EXPECT_EQ(a.type, "t");
  EXPECT_EQ(a.lang, "FI");
  EXPECT_EQ(a.id, "i");
  EXPECT_EQ(a.ref, "r");
  EXPECT_EQ(a.start, 1.5f);
  EXPECT_EQ(a.end, 4.0f);
  EXPECT_EQ(a.loopEnd, 2.0f);
  EXPECT_EQ(a.fadeIn, 0.5f);
  EXPECT_EQ(a.fadeOut, 0.25f);
  EXPECT_EQ(a.fadeInPow, 2.0f);
  EXPECT_EQ(a.fadeOutPow, 3.0f);
  EXPECT_EQ(a.loop, -1);
  EXPECT_EQ(a.hide, 1);
  EXPECT_EQ(a.clear, "1");
  EXPECT_EQ(a.op, "*");
  EXPECT_EQ(a.fadeInCurve, "cubic");
  const LayoutElement& b = layout->GetChild("b");
  EXPECT_EQ(b.fadeInCurve, "linear");
  EXPECT_EQ(b.fadeOutCurve, "cubic");
  EXPECT_EQ(b.start, UNSET_TIME);  // not a number: default kept
  EXPECT_EQ(b.end, UNSET_TIME);
  EXPECT_EQ(b.loop, 0);
  EXPECT_EQ(b.op, "");  // present but empty: the replacing operator
  const LayoutElement& c = layout->GetChild("c");
  EXPECT_EQ(c.fadeInCurve, "smooth");  // the specific attribute overrides curve
  EXPECT_EQ(c.fadeOutCurve, "flat");
  EXPECT_EQ(c.op, "+");
  EXPECT_EQ(layout->rootType, "glow");
}

TEST(LayoutReader, TrackLists) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"$x, $y", {"x", "y"}},
      {"$a,,$b,", {"a", "b"}},      // empty pieces vanish
      {" $$z ", {"$z"}},           // only the first "$" goes
      {"$x, 2", {"x", "2"}},        // a piece without "$" is a name as it is
      {"$" + std::string(300, 'n'), {std::string(254, 'n')}},  // 255 characters at most
  };
  for (const auto& [text, want] : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(ParseTrackList(text, names), static_cast<int>(want.size())) << text;
    EXPECT_EQ(names, want) << text;
  }
  // The reader binds one track per name, prefixed by the layout name.
  auto layout = LayoutFromXml(Doc("<p>$r, $g ,$b</p>"), nullptr, "fx/colour.xml");
  const LayoutElement& p = layout->GetChild("p");
  EXPECT_EQ(p.componentCount, 3);
  EXPECT_EQ(p.trackNames, (std::vector<std::string>{"r", "g", "b"}));
  ASSERT_EQ(p.tracks.size(), 3u);
  EXPECT_EQ(p.tracks[1]->name, "colour.g");
  EXPECT_EQ(p.tracks[1], &GetTrack(*syncDevice, "colour.g", false));  // the device's own track
  EXPECT_TRUE(p.text.empty());
}

TEST(LayoutReader, ReadsAFileAndBindsTheOwnersTrack) {
  ResetLoadedFiles();
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(DP_TEST_DATA "/layout"), 0);
  TestSyncDevice();
  TestOwner owner;
  owner.local = 2;
  Layout layout(&owner);
  DebugCapture debug;
  EXPECT_TRUE(layout.ReadLayout("", "fx/camera.xml"));
  ASSERT_EQ(chdir(previous), 0);

  EXPECT_EQ(layout.path, "fx/camera.xml");
  EXPECT_EQ(layout.layoutName, "camera");
  EXPECT_EQ(layout.rootType, "camera");
  ASSERT_NE(owner.onTrack, nullptr);
  EXPECT_EQ(owner.onTrack->name, "camera.ON");
  EXPECT_EQ(LoadedFiles().at("fx/camera.xml"), kLoadedLayout);
  EXPECT_NE(std::find(debug.lines.begin(), debug.lines.end(), "Reading layout fx/camera.xml\n"),
            debug.lines.end());
  EXPECT_EQ(layout.children.size(), 2u);
  // position starts at 1 s and fades in over 0.5 s: at 2 s it is in full.
  EXPECT_EQ(layout.GetVector("position"), (LayoutVector{1, 2, 3}));
  EXPECT_EQ(layout.GetFloat("fov"), 0.25f);
}

TEST(LayoutReader, FailuresLeaveTheLayoutEmpty) {
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"fx/bad.xml", "<effect><a>1</b></effect>"},
      {"fx/empty.xml", ""},
  };
  for (const auto& [file, xml] : broken) {
    DebugCapture debug;
    Layout layout;
    EXPECT_FALSE(layout.ReadLayoutFromText("", file, xml.data(), xml.size())) << file;
    EXPECT_TRUE(layout.children.empty());
    ASSERT_FALSE(debug.lines.empty());
    EXPECT_EQ(debug.lines.back().rfind("Error parsing layout " + file + ": ", 0), 0u) << debug.lines.back();
  }
  DebugCapture debug;
  Layout missing;
  EXPECT_FALSE(missing.ReadLayout("", "no/such/file.xml"));
  EXPECT_EQ(missing.layoutName, "such/file");
  // A document with only a declaration and a comment parses to an empty tree.
  const std::string bare = "<?xml version=\"1.0\"?><!-- nothing -->";
  Layout empty;
  EXPECT_TRUE(empty.ReadLayoutFromText("", "fx/bare.xml", bare.data(), bare.size()));
  EXPECT_TRUE(empty.children.empty());
  EXPECT_EQ(empty.rootType, "");
}

}  // namespace
