// Configuration store: reading config.xml, sections, nodes and numbers.
#include "layout/config_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/read_file.h"
#include "support/scratch_dir.h"

namespace {

// Checks how configuration text turns into numbers, nodes and sections, and what is reported when
// the file is bad. The fixture's tests write a config.xml into a scratch folder, read it and look
// at the resulting nodes together with the debug lines caught in `lines_`. Most work on the
// fixture's own `store_`; those that call RequiredConfigKey load the global `configStore` instead,
// because that function takes no store. They therefore undo the fatal handler and reread a missing
// file at the end, so that neither carries over into later tests.
class ConfigStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_config");
    os::SetDebugSink([this](std::string_view l) { lines_.emplace_back(l); });
  }
  void TearDown() override {
    // The sink's lambda holds `this`, so it has to go before the fixture is destroyed; a later
    // debug line would otherwise write into a dead vector.
    os::SetDebugSink(nullptr);
    std::filesystem::remove_all(dir_);
    languageCode = "EN";
  }
  // Writes `xml` as config.xml and reads it into a fresh store.
  bool Read(const std::string& xml) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // ReadConfig opens the file.
    std::ofstream(dir_ / "config.xml") << xml;
    return store_.ReadConfig(dir_.string() + "/", "config.xml");
  }
  const ConfigNode* Node(const std::string& key) {
    const ConfigSection* s = store_.FindSection("EN", "config");
    return s ? s->GetNode(key) : nullptr;
  }
  // Matches any part of a line, so a test can give just the fixed start of a message and leave out
  // the parser's own wording.
  bool Logged(const std::string& text) const {
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path dir_;
  ConfigStore store_;
  std::vector<std::string> lines_;
};

// Pieces that are not numbers take no slot: "x,7" puts 7 in v[0] with count 1, and "1,,2" gives 2
// values, not 3. A fifth number is dropped, but it makes the list not plain.
TEST(ParseNumbersTest, Cases) {
  struct Case {
    std::string text;
    int count;
    std::vector<float> values;
    bool plain;  // nothing but one to four numbers, blanks around them
  } cases[] = {
      {"1, 2.5,3", 3, {1, 2.5f, 3}, true},
      {" 1 ,\t2 \n", 2, {1, 2}, true},
      {"abc", 0, {}, false},
      {"1,2,3,4,5", 4, {1, 2, 3, 4}, false},
      {"1,,2", 2, {1, 2}, false},
      {"x,7", 1, {7}, false},
      {"  -4.5e1 tail", 1, {-45}, false},
      {"0.5f", 1, {0.5f}, false},
      {"", 0, {}, false},
      {",,,", 0, {}, false},
      // Past the 255 characters that are read, text still makes the list not plain.
      {"1,2" + std::string(300, ' ') + "x", 2, {1, 2}, false},
  };
  for (const Case& c : cases) {
    float v[4] = {0, 0, 0, 0};
    // Starts as the opposite of the expected result, so a call that never sets the flag fails the
    // check.
    bool plain = !c.plain;
    EXPECT_EQ(ParseNumbers(c.text, v, &plain), c.count) << c.text;
    EXPECT_EQ(plain, c.plain) << c.text;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_FLOAT_EQ(v[i], c.values[i]) << c.text;
    float alone[4] = {0, 0, 0, 0};
    EXPECT_EQ(ParseNumbers(c.text, alone), c.count) << c.text;
  }
}

// Converting a float outside the int range is undefined in C++, hence the clamping cases: 1e30
// must give the largest int, and NaN, which has no nearest int, gives 0.
TEST(TruncateValueTest, TowardZeroAndClampedOutsideTheIntRange) {
  struct Case {
    float value;
    int expected;
  } cases[] = {
      {0.9f, 0},
      {-0.9f, 0},
      {1.99f, 1},
      {-2.5f, -2},
      {1e30f, std::numeric_limits<int>::max()},
      {-1e30f, std::numeric_limits<int>::min()},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max()},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateValue(c.value), c.expected) << c.value;
}

TEST(ParseNumbersTest, OnlyTheFirst255CharactersCount) {
  // The blanks fill indexes 0 to 253, so '1' at 254 is the 255th character and '2' at 255 falls
  // outside.
  std::string text(254, ' ');
  text += "12";  // the number starts at 254: only "1" is inside the limit
  float v[4] = {};
  bool plain = false;
  ASSERT_EQ(ParseNumbers(text, v, &plain), 1);
  EXPECT_FLOAT_EQ(v[0], 1.0f);
  EXPECT_TRUE(plain) << "the whole text is one number";
}

TEST_F(ConfigStoreTest, ReadsKeysNumbersAndTexts) {
  ASSERT_TRUE(Read(
      "<?xml version=\"1.0\"?>\n<!-- leading comment -->\n<config>\n"
      "  <!-- comment before the first key -->\n"
      "  <timeline_file type=\"t\" lang=\"FI\">timeline.txt</timeline_file>\n"
      "  <windowres>1280,720</windowres>\n"
      "  <five>1,2,3,4,5</five>\n"
      "  <empty></empty>\n"
      "  <indented>\n    music.ogg\n  </indented>\n"
      "  <group><inner>3</inner></group>\n"
      "  <!-- trailing comment -->\n"
      "</config>\n"));
  EXPECT_TRUE(Logged("Reading config "));
  const ConfigNode* t = Node("timeline_file");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "timeline.txt");
  EXPECT_EQ(t->valueCount, 0);
  EXPECT_EQ(t->type, "t");
  EXPECT_EQ(t->lang, "FI");
  const ConfigNode* w = Node("windowres");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->valueCount, 2);
  EXPECT_FLOAT_EQ(w->values[1], 720.0f);
  EXPECT_EQ(Node("five")->valueCount, 4);
  EXPECT_FLOAT_EQ(Node("five")->values[3], 4.0f);
  EXPECT_EQ(Node("empty")->text, "");
  EXPECT_EQ(Node("indented")->text, "music.ogg") << "white space around a value is not part of it";
  // Nested keys are not found from the section.
  lines_.clear();
  // The root has no type attribute, so the expected message ends with nothing after "type ".
  EXPECT_EQ(Node("inner"), nullptr);
  EXPECT_TRUE(Logged("Layout element inner not found from under element of type \n"));
  ASSERT_NE(Node("group"), nullptr);
  ASSERT_EQ(Node("group")->children.size(), 1u);
  EXPECT_EQ(Node("group")->children[0].name, "inner");
  // Comments never become nodes.
  EXPECT_EQ(store_.Sections()[0].nodes.size(), 6u);
}

// Malformed or empty text makes the read fail, while a well-formed root without children succeeds
// and only logs. Both leave no sections, so the return value alone does not tell whether there is
// anything to look up.
TEST_F(ConfigStoreTest, BrokenOrEmptyFilesGiveNoSections) {
  struct Case {
    const char* xml;
    bool result;
    const char* logged;
  } cases[] = {
      {"<config><a>1</a>", false, "Error parsing config "},
      {"", false, "Error parsing config "},
      {"<config></config>", true, "Error parsing layout: no element\n"},
      {"<config/>", true, "Error parsing layout: no element\n"},
  };
  for (const Case& c : cases) {
    lines_.clear();
    EXPECT_EQ(Read(c.xml), c.result) << c.xml;
    EXPECT_TRUE(store_.Sections().empty()) << c.xml;
    EXPECT_TRUE(Logged(c.logged)) << c.xml;
    EXPECT_EQ(store_.FindSection("EN", "config"), nullptr);
  }
  lines_.clear();
  EXPECT_FALSE(store_.ReadConfig(dir_.string() + "/", "missing.xml"));
  EXPECT_TRUE(Logged("Error parsing config " + dir_.string() + "/missing.xml: "));
}

// A file that cannot be read says why, with its name, in the box the player ends with.
TEST_F(ConfigStoreTest, AnUnreadableFileNamesItselfAndTheCause) {
  const std::string path = dir_.string() + "/config.xml";
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string error;
  } cases[] = {
      {"far over the size of a text file",
       [](const std::string& p) {
         std::ofstream big(p, std::ios::binary);
         big << "<config><a>1</a></config>";
         // Writing one byte at offset 67108864 makes the file 67108865 bytes long, one over the
         // limit, as the expected message says.
         big.seekp(static_cast<std::streamoff>(os::kTextFileLimit));  // sparse: no disk space
         big << '\n';
       },
       "The configuration file " + path + " is not read: 67108865 bytes (64.0 MiB), more than the limit of "
       "67108864 bytes (64 MiB)."},
      {"a directory", [](const std::string& p) { std::filesystem::create_directories(p); },
       "The configuration file " + path + " could not be read."},
      // There, but it cannot be opened: not to be mistaken for a missing file.
      {"a link to itself", [](const std::string& p) { std::filesystem::create_symlink(p, p); },
       "The configuration file " + path + " could not be read."},
      {"missing", [](const std::string&) {},
       "The configuration file " + path + " was not found (working folder " + cwd + ")."},
  };
  os::ThrowOnFatal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, be it file, directory or link; a link is removed itself,
    // not followed. create_symlink would throw if the path still existed.
    std::filesystem::remove_all(path);
    c.make(path);
    EXPECT_FALSE(configStore.ReadConfig(dir_.string() + "/", "config.xml"));
    EXPECT_EQ(configStore.ReadError(), c.error);
    EXPECT_TRUE(configStore.Sections().empty());
    try {
      RequiredConfigKey("a");
      // Does not leave the test, so the remaining cases and the cleanup after the loop still run.
      ADD_FAILURE() << "no fatal error";
    } catch (const os::FatalError& e) {
      EXPECT_EQ(e.text, "Error:\n" + c.error + "\n");
    }
  }
  os::SetFatalHandler(nullptr);
  std::filesystem::remove_all(path);
  configStore.ReadConfig(dir_.string() + "/", "missing.xml");
}

// The section takes its name from the root element, so a well-formed file with another root reads
// successfully but has no "config".
TEST_F(ConfigStoreTest, WrongRootYieldsNoConfigSection) {
  ASSERT_TRUE(Read("<settings><windowres>800,600</windowres></settings>"));
  ASSERT_EQ(store_.Sections().size(), 1u);
  EXPECT_EQ(store_.FindSection("EN", "config"), nullptr);
  EXPECT_NE(store_.FindSection("EN", "settings"), nullptr);
}

TEST_F(ConfigStoreTest, FindSectionCachesThePairAndFindsAnyLanguage) {
  ASSERT_TRUE(Read("<config><a>1</a></config>"));
  const ConfigSection* s = store_.FindSection("EN", "config");
  ASSERT_NE(s, nullptr);
  int searches = store_.SearchCount();
  EXPECT_EQ(store_.FindSection("EN", "config"), s);
  EXPECT_EQ(store_.SearchCount(), searches);
  // FI with "config" is a new pair, so it costs one search, yet it ends at the same section.
  EXPECT_EQ(store_.FindSection("FI", "config"), s);
  EXPECT_EQ(store_.SearchCount(), searches + 1);
  // A missing section is cached as well.
  EXPECT_EQ(store_.FindSection("FI", "nope"), nullptr);
  EXPECT_EQ(store_.FindSection("FI", "nope"), nullptr);
  // One search for FI with "config" and one for the first "nope"; the second "nope" adds none.
  EXPECT_EQ(store_.SearchCount(), searches + 2);
}

TEST_F(ConfigStoreTest, RequiredKeyNamesKeyAndFileWhenAbsent) {
  // Written directly because Read would load `store_`, not the global store that RequiredConfigKey
  // consults.
  std::ofstream(dir_ / "config.xml") << "<config><a>1</a></config>";
  configStore.ReadConfig(dir_.string() + "/", "config.xml");
  os::ThrowOnFatal();
  try {
    RequiredConfigKey("timeline_file");
    FAIL() << "no fatal error";
  } catch (const os::FatalError& e) {
    EXPECT_EQ(e.code, -1);
    EXPECT_NE(e.text.find("timeline_file"), std::string::npos);
    EXPECT_NE(e.text.find("config.xml"), std::string::npos);
  }
  EXPECT_EQ(RequiredConfigKey("a").values[0], 1.0f);
  os::SetFatalHandler(nullptr);
  configStore.ReadConfig(dir_.string() + "/", "missing.xml");
}

}  // namespace
