// Folding of timed layers: operators, clear, fades, windows, loops, lookups.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "layout/layout.h"
#include "layout_test_owner.h"
#include "platform/os/message.h"

namespace {

// Builds small effect documents in memory, sets a fake clock and checks what the layout's lookups
// return, so no file is read. Text wrapped by Doc goes through LayoutFromXml, which installs the
// shared sync device before parsing. The result is then read by name, and the time comes from a
// TestOwner or from currentEffect. Since the layout keeps only a pointer to its owner, tests
// change the owner's fields between lookups instead of parsing again. Tests that set process-wide
// hooks, such as currentEffect, the fatal handler or the sync row source, set them back to null
// before they end.
std::string Doc(const std::string& body) { return "<effect type=\"test\">" + body + "</effect>"; }

// Compares all four components, the fourth included, because that is where the fold's starting
// value of 1 shows up. The tolerance is absolute, which suits the small numbers used here.
void ExpectValue(const LayoutValue& got, const LayoutValue& want, const std::string& what) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " component " << k;
}

// The expected values assume a fold that starts from {0, 0, 0, 1}, as the absent parameter case
// shows. An added layer keeps that 1, so 1,2,3,4 ends in 5, while a replacing layer overwrites it
// with its own 0.
struct FoldCase {
  const char* what;
  const char* layers;
  float time;
  LayoutValue want;
  // The share of the starting value that is left, returned through the second argument of
  // GetValue. In these cases only an active clear="1" layer lowers it: at fade weight 0.25 it
  // becomes 0.75, and the value is 4 * 0.75 + 8 * 0.25 = 5.
  float wantWeight;
};

// Order matters, since an operator acts on the result of the layers before it. The cubic curve is
// 3t^2 - 2t^3, which gives 0.15625 at 0.25. It equals the linear one at 0.5, so only the cases at
// 0.25 tell the two apart. Fade-outs count back from the end: (4 - 3.5) / 2 = 0.25.
TEST(LayoutValue, FoldsLayersInDocumentOrder) {
  const std::vector<FoldCase> cases = {
      {"two default layers add", "<p>1</p><p>2</p>", 1, {3, 0, 0, 1}, 1},
      {"empty op replaces", "<p>1</p><p op=\"\">2</p>", 1, {2, 0, 0, 0}, 1},
      {"op * scales what lies below", "<p>1</p><p op=\"*\">2</p>", 1, {2, 0, 0, 0}, 1},
      {"op - subtracts", "<p>1</p><p op=\"-\">2</p>", 1, {-1, 0, 0, 1}, 1},
      // x^0 is 1, so the unused components of a pow layer become 1.
      {"op pow raises", "<p>3</p><p op=\"pow\">2</p>", 1, {9, 1, 1, 1}, 1},
      {"op pow keeps the sign", "<p op=\"-\">3</p><p op=\"pow\">2</p>", 1, {-9, 1, 1, 1}, 1},
      {"unknown op leaves the fold", "<p>3</p><p op=\"max\">7</p>", 1, {3, 0, 0, 1}, 1},
      {"four components", "<p>1,2,3,4</p>", 1, {1, 2, 3, 5}, 1},
      {"absent parameter", "<q>5</q>", 1, {0, 0, 0, 1}, 1},
      {"clear cross-fades at weight 0.25",
       "<p>4</p><p clear=\"1\" fadeIn=\"1\" fadeInCurve=\"linear\">8</p>", 0.25f, {5, 0, 0, 0.75f}, 0.75f},
      {"clear other than 1 adds", "<p>4</p><p clear=\"yes\" fadeIn=\"1\" fadeInCurve=\"linear\">8</p>", 0.25f,
       {6, 0, 0, 1}, 1},
      {"inactive layer is skipped", "<p>4</p><p start=\"5\" clear=\"1\">8</p>", 1, {4, 0, 0, 1}, 1},
      {"cubic fade-in at 0.5", "<p fadeIn=\"1\">1</p>", 0.5f, {0.5f, 0, 0, 1}, 1},
      {"other fade-in curve at 0.5", "<p fadeIn=\"1\" fadeInCurve=\"linear\">1</p>", 0.5f, {0.5f, 0, 0, 1}, 1},
      {"cubic fade-in at 0.25", "<p fadeIn=\"1\">1</p>", 0.25f, {0.15625f, 0, 0, 1}, 1},
      {"other fade-in curve at 0.25", "<p fadeIn=\"1\" curve=\"x\">1</p>", 0.25f, {0.25f, 0, 0, 1}, 1},
      {"fade-in power", "<p fadeIn=\"1\" curve=\"x\" fadeInPow=\"2\">1</p>", 0.5f, {0.25f, 0, 0, 1}, 1},
      {"linear fade-out near the owner's end", "<p fadeOut=\"1\" curve=\"x\">1</p>", 9.75f, {0.25f, 0, 0, 1}, 1},
      {"fade-out before an explicit end", "<p end=\"4\" fadeOut=\"2\" curve=\"x\">1</p>", 3.5f, {0.25f, 0, 0, 1}, 1},
  };
  // Declared before the layouts because they point to it. Its default span of 0 to 10 sets the end
  // of layers without an end attribute.
  TestOwner owner;
  for (const FoldCase& c : cases) {
    auto layout = LayoutFromXml(Doc(c.layers), &owner);
    owner.local = c.time;
    // No case expects -1, so a lookup that never writes the weight fails.
    float weight = -1;
    ExpectValue(layout->GetValue("p", &weight), c.want, c.what);
    EXPECT_FLOAT_EQ(weight, c.wantWeight) << c.what;
  }
}

// GetInt rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3,
// where plain truncation would give 2 and -2.
TEST(LayoutValue, ConversionsOfTheFold) {
  TestOwner owner;
  owner.local = 1;
  auto layout = LayoutFromXml(Doc("<v>1,2</v><a>2.5</a><b>-2.5</b><c>2.49</c><d>-0.4</d>"), &owner);
  // Only three components come back, so the fold's fourth value is dropped and the missing third
  // number reads as 0.
  const LayoutVector v = layout->GetVector("v");
  EXPECT_EQ(v, (LayoutVector{1, 2, 0}));
  EXPECT_FLOAT_EQ(layout->GetFloat("a"), 2.5f);
  const std::vector<std::pair<const char*, int>> ints = {{"a", 3}, {"b", -3}, {"c", 2}, {"d", 0}, {"none", 0}};
  for (const auto& [name, want] : ints) EXPECT_EQ(layout->GetInt(name), want) << name;
  // The empty name reads an element's own numbers.
  ExpectValue(layout->GetChild("v").GetValue(""), {1, 2, 0, 0}, "own value");
}

// The attributes are pasted into the tag of a single <p>. The expected local time is compared only
// for active cases, so the 0 in inactive rows is a filler.
struct WindowCase {
  const char* attrs;
  float time;
  bool active;
  float local;
};

// A window includes its start but not its end. With loopEnd 2 and start 0 a pass lasts 2 seconds:
// at 9.25 four passes are over and 1.25 remains. A loop of 1 allows one repeat, so 3.5 is still
// active at 1.5 but 4.5 is past the second pass.
TEST(LayoutValue, EnvelopeWindowsAndLoops) {
  const std::vector<WindowCase> cases = {
      {"start=\"2\" end=\"4\"", 1.99f, false, 0},
      {"start=\"2\" end=\"4\"", 2.0f, true, 0},
      {"start=\"2\" end=\"4\"", 3.5f, true, 1.5f},
      {"start=\"2\" end=\"4\"", 4.0f, false, 0},
      {"", 9.99f, true, 9.99f},   // default window is the owner's span
      {"", 10.0f, false, 0},
      {"loopEnd=\"2\" end=\"10\" loop=\"-1\"", 2.5f, true, 0.5f},
      {"loopEnd=\"2\" end=\"10\" loop=\"-1\"", 9.25f, true, 1.25f},
      {"loopEnd=\"2\" end=\"10\" loop=\"1\"", 3.5f, true, 1.5f},
      {"loopEnd=\"2\" end=\"10\" loop=\"1\"", 4.5f, false, 0},
      {"loopEnd=\"2\" end=\"10\"", 2.5f, false, 0},  // loop 0: one pass only
      {"loopEnd=\"0.000001\"", 1.0f, false, 0},       // period below the time unit
  };
  TestOwner owner;
  for (const WindowCase& c : cases) {
    auto layout = LayoutFromXml(Doc(std::string("<p ") + c.attrs + ">1</p>"), &owner);
    owner.local = c.time;
    const LayoutEnvelope env = layout->GetChild("p").EvaluateEnvelope(1.0f);
    EXPECT_EQ(env.active, c.active) << c.attrs << " at " << c.time;
    if (c.active) {
      EXPECT_NEAR(env.local, c.local, 1e-4f) << c.attrs << " at " << c.time;
      EXPECT_FLOAT_EQ(env.weight, 1.0f);
    } else {
      // Compared exactly, because an inactive layer must contribute nothing at all.
      EXPECT_EQ(env.weight, 0.0f);
    }
  }
  // Effective start and end: given, or 0 and the owner's duration.
  owner.startTime = 20;
  // Start 20 and end 26 make a duration of 6. The default end must be that duration, not 26, as
  // layer times count from the owner's start.
  owner.endTime = 26;
  owner.local = 1;
  auto layout = LayoutFromXml(Doc("<p>1</p><q start=\"0.5\" end=\"3\">1</q>"), &owner);
  const LayoutEnvelope p = layout->GetChild("p").EvaluateEnvelope(1.0f);
  EXPECT_EQ(p.start, 0.0f);
  EXPECT_EQ(p.end, 6.0f);
  const LayoutEnvelope q = layout->GetChild("q").EvaluateEnvelope(2.0f);  // time scale doubles owner time
  EXPECT_EQ(q.start, 0.5f);
  EXPECT_EQ(q.end, 3.0f);
  // Owner time 1 scaled by 2 is 2, less the start of 0.5 leaves 1.5.
  EXPECT_NEAR(q.local, 1.5f, 1e-5f);
}

TEST(LayoutValue, TimeBaseIsTheOwnerElseTheCurrentEffect) {
  TestOwner current;
  current.local = 3;
  auto layout = LayoutFromXml(Doc("<p start=\"2\" end=\"4\">7</p>"), nullptr);
  // This pointer is global, so it is cleared first to make the case without any time base certain.
  currentEffect = nullptr;
  // Neither an owner nor a current effect: time 0, nothing active.
  EXPECT_EQ(layout->GetFloat("p"), 0.0f);
  currentEffect = &current;
  EXPECT_EQ(layout->GetFloat("p"), 7.0f);
  TestOwner owner;
  // Time 5 is outside the 2 to 4 window while the current effect's 3 is inside it, so a result of
  // 0 proves which clock was used.
  owner.local = 5;
  layout->owner = &owner;  // the owner wins over the current effect
  EXPECT_EQ(layout->GetFloat("p"), 0.0f);
  // The pointed-to object lives on this test's stack and must not stay reachable after it.
  currentEffect = nullptr;
}

// The fallback works per child name: an element's own children hide all of the target's children
// of that name when counting or folding. Names it lacks come from the element whose id matches
// ref.
TEST(LayoutValue, RefStandsInForMissingChildren) {
  TestOwner owner;
  owner.local = 1;
  auto layout = LayoutFromXml(Doc("<preset id=\"base\"><color>1</color><color>2</color><size>9</size></preset>"
                                  "<light ref=\"base\"><size>3</size></light>"
                                  "<light ref=\"base\"><color>5</color></light>"
                                  "<light ref=\"nothing\"/>"
                                  "<light ref=\"self\" id=\"self\"/>"),
                              &owner);
  const LayoutElement& a = layout->GetChild("light", 0);
  EXPECT_EQ(a.CountChildren("color"), 2);
  EXPECT_EQ(a.CountChildren("size"), 1);
  // The two default layers add up, 1 + 2.
  EXPECT_EQ(a.GetFloat("color"), 3.0f);  // both referenced colours
  EXPECT_EQ(a.GetFloat("size"), 3.0f);   // its own size only
  const LayoutElement& b = layout->GetChild("light", 1);
  // The count covers the element's own child only, although the indexed lookup below still reaches
  // the target for index 1.
  EXPECT_EQ(b.CountChildren("color"), 1);
  EXPECT_EQ(b.GetChild("color", 0).values[0], 5.0f);
  EXPECT_EQ(b.GetChild("color", 1).values[0], 2.0f);  // same index among the target's
  EXPECT_EQ(layout->GetChild("light", 2).CountChildren("color"), 0);
  EXPECT_EQ(layout->GetChild("light", 3).CountChildren("color"), 0);  // refers to itself: no loop
}

TEST(LayoutValue, FindByIdSearchesDepthFirstFromTheRoot) {
  auto layout = LayoutFromXml(Doc("<a id=\"x\"><b id=\"y\"><c id=\"z\">1</c></b></a><d id=\"y\">2</d>"), nullptr);
  const LayoutElement& c = layout->GetChild("a").GetChild("b").GetChild("c");
  EXPECT_EQ(c.FindById("y"), &layout->GetChild("a").GetChild("b"));  // first in document order
  EXPECT_EQ(c.FindById("x"), &layout->GetChild("a"));                // searched from the root
  EXPECT_EQ(layout->FindById("nope"), nullptr);
  EXPECT_EQ(layout->FindById(""), nullptr);  // the root's own empty id is not a match
}

// Fatal errors are turned into exceptions here so that one test can go through several of them and
// inspect their text.
TEST(LayoutValue, MissingChildIsFatal) {
  os::ThrowOnFatal();
  auto layout = LayoutFromXml(Doc("<a>1</a><b ref=\"nowhere\"/>"), nullptr, "fx/missing.xml");
  const std::vector<std::pair<std::string, std::function<void()>>> lookups = {
      {"c", [&] { (void)layout->GetString("c"); }},
      {"a", [&] { (void)layout->GetChild("a", 1); }},
      {"x", [&] { (void)layout->GetChild("b").GetChild("x"); }},  // ref naming no id
  };
  // The lookups are stored as lambdas so that they run inside the try block, not while the table
  // is built.
  for (const auto& [asked, lookup] : lookups) {
    try {
      lookup();
      ADD_FAILURE() << "no fatal error for " << asked;
    } catch (const os::FatalError& e) {
      EXPECT_EQ(e.caption, "Error in effect xml");
      EXPECT_EQ(e.text, "Error:\nMissing \"" + asked + "\" from effect xml \"fx/missing.xml\"");
      EXPECT_EQ(e.code, -1);
    }
  }
  // The handler is process-wide, so the throwing one must not carry over into later tests.
  os::SetFatalHandler(nullptr);
}

TEST(LayoutValue, DollarValuesFollowTheirTracksAtTheSyncRow) {
  TestOwner owner;
  owner.local = 1;
  // Track names take the prefix "tracked" from this path. The device outlives the test, so a
  // distinct file name keeps these keys apart from other layouts' tracks.
  auto layout = LayoutFromXml(Doc("<pos fadeIn=\"2\" curve=\"x\">$x, $y</pos>"), &owner, "fx/tracked.xml");
  const LayoutElement& pos = layout->GetChild("pos");
  ASSERT_EQ(pos.componentCount, 2);
  ASSERT_EQ(pos.tracks.size(), 2u);
  EXPECT_EQ(pos.tracks[0], &GetTrack(*syncDevice, "tracked.x", false));
  SetKey(*pos.tracks[0], {10, 1.0f, 1});
  SetKey(*pos.tracks[0], {20, 3.0f, 1});
  SetKey(*pos.tracks[1], {0, -4.0f, 0});
  // Fixes the row at 15, halfway between the keys at 10 and 20, so the first track reads 2, midway
  // between 1 and 3.
  SetSyncRowSource([] { return 15.0; });
  EXPECT_FLOAT_EQ(pos.GetComponent(0), 2.0f);
  EXPECT_FLOAT_EQ(pos.GetComponent(2), 0.0f);  // beyond the tracks: the zero value
  // Tracks are weighted like numbers (fade weight 0.5 here).
  const LayoutVector v = layout->GetVector("pos");
  EXPECT_EQ(v, (LayoutVector{1.0f, -2.0f, 0.0f}));
  // The empty name reads the element's own value without its fade, hence -4 and not -2.
  EXPECT_EQ(pos.GetValue("")[1], -4.0f);
  SetSyncRowSource(nullptr);
  EXPECT_FLOAT_EQ(pos.GetComponent(0), 1.0f);  // row 0 is before the first key
}

}  // namespace
