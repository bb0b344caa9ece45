// layout/config_store: config.xml read into sections of untimed nodes.
#pragma once

#include <array>
#include <string>
#include <vector>

// The language every configuration lookup passes: at most 7 characters,
// "EN" by default; the shell sets it back to "EN" at the start of every frame.
extern std::string languageCode;

// The aspect name ("4:3" or "16:9") sections with an aspect selector are
// compared against; empty until a renderer exists. Owned here, written by the
// shell once it has created the renderer (from Renderer::aspectName).
extern std::string aspectName;

// Reads up to four comma-separated numbers from text ("%f" per piece; pieces
// without a number take no place). Text beyond 255 characters is ignored.
// Returns how many numbers were stored. `plain` (optional) tells whether the
// whole text is a plain list as the author writes it ("1, 2.5, -3"): one to four
// pieces, each one number with nothing but blanks around it.
int ParseNumbers(const std::string& text, float values[4], bool* plain = nullptr);

// A value truncated toward zero to an int, the way key readers compare it.
// "%f" accepts 1e30, inf and nan, whose plain cast would be undefined: they
// are clamped to the int range (nan gives 0).
int TruncateValue(float value);

struct ConfigNode {
  std::vector<ConfigNode> children;
  std::string name;
  std::string type;
  std::string lang;
  std::string text;
  std::array<float, 4> values{};
  int valueCount = 0;
};

struct ConfigSection {
  std::string name;
  std::string lang;
  std::string aspect;
  std::vector<ConfigNode> nodes;

  // First top-level node named `name`, or nullptr with the "not found" debug line.
  const ConfigNode* GetNode(const std::string& name, const std::string& ignored = "",
                            const std::string& typeForMessage = "") const;
};

class ConfigStore {
 public:
  // Reads directory + file. True when parsed (also without content); false on a
  // load or parse error. Every earlier section is dropped first.
  bool ReadConfig(const std::string& directory, const std::string& file);
  // Section by name for a language (cached for the last pair asked).
  const ConfigSection* FindSection(const std::string& language, const std::string& sectionName);

  const std::vector<ConfigSection>& Sections() const { return sections_; }
  const std::string& Path() const { return path_; }
  // Why the last ReadConfig failed, in words for the author: the file is
  // missing or unreadable, or the XML parser's error with its line. "" after
  // a successful read.
  const std::string& ReadError() const { return readError_; }
  // Number of section searches actually run (the cache skips them); for tests.
  int SearchCount() const { return searches_; }

 private:
  std::vector<ConfigSection> sections_;
  std::string directory_;
  std::string path_;
  std::string readError_;
  bool cacheValid_ = false;
  std::string cacheLanguage_;
  std::string cacheSection_;
  const ConfigSection* cacheResult_ = nullptr;
  int searches_ = 0;
};

// The one store of the run.
extern ConfigStore configStore;

// Shorthand for the lookup every reader makes: FindSection(languageCode,
// "config") then GetNode(key). nullptr when the section or key is absent.
const ConfigNode* ConfigKey(const std::string& key);
// First number truncated toward zero; `fallback` when the key is absent or
// holds no number.
int ConfigInt(const std::string& key, int fallback);
// A switch: the key holds a number whose truncated value is `value` (1 for the
// on-switches, 0 for off-switches such as `dialog`).
bool ConfigSwitch(const std::string& key, int value);
// A key the reading code cannot do without: the node, or a Fatal box naming
// the key and the configuration file (or, when the file itself could not be
// read, why not).
const ConfigNode& RequiredConfigKey(const std::string& key);
// Ends with the Fatal box that says why, when the configuration file could not be read (no
// demo plays without one: its timeline and music are required keys). The shell calls it
// right after reading, so nothing is loaded, and nothing warns, before that message.
void RequireReadableConfig();
