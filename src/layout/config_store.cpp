// layout/config_store: ReadConfig, FindSection, GetNode, ParseNumbers.
#include "layout/config_store.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <strings.h>

#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/path_resolver.h"
#include "platform/os/read_file.h"

// Loads one XML configuration file into a tree of named nodes and answers key lookups on it.
// ReadConfig fills the store; ConfigKey then goes through FindSection and GetNode, and ConfigInt,
// ConfigSwitch and RequiredConfigKey build on ConfigKey. Nodes are handed out as pointers into the
// store, so they last only until the next ReadConfig. The globals here supply the language and
// aspect that a section search matches against.
std::string languageCode = "EN";
std::string aspectName;
ConfigStore configStore;

// Walks the text once for two results that can end at different points: the values stop at four
// numbers or at the length limit, while the plain check runs on until it fails or the text ends.
// ",5" stores 5 in values[0] yet is not plain, because its first piece is empty.
int ParseNumbers(const std::string& text, float values[4], bool* plain) {
  // Values come from the first 255 characters; plainness is judged on the whole text.
  const size_t readable = std::min<size_t>(text.size(), 255);
  int count = 0;
  int pieces = 0;
  bool isPlain = true;
  size_t start = 0;
  while (start <= text.size()) {
    const bool wantValue = count < 4 && start <= readable;
    if (!wantValue && !(plain && isPlain)) break;
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (wantValue) {
      const size_t end = std::min(comma, readable);
      if (end > start) {
        std::string piece = text.substr(start, end - start);
        float v;
        // sscanf ignores what follows the number, so "3px" stores 3 here although it fails the
        // plain check.
        if (std::sscanf(piece.c_str(), "%f", &v) == 1) values[count++] = v;
      }
    }
    if (plain && isPlain) {
      // One number and nothing else but blanks, at most four of them.
      std::string piece = text.substr(start, comma - start);
      const char* p = piece.c_str();
      char* end = nullptr;
      // strtof skips leading blanks by itself; trailing ones have to be stepped over before
      // testing for the end of the piece.
      std::strtof(p, &end);
      if (end != p)
        while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
      isPlain = end != p && *end == '\0' && ++pieces <= 4;
    }
    // Without a further comma this becomes size + 1 and ends the loop; after a trailing comma it
    // equals size, so one last empty piece is still judged.
    start = comma + 1;
  }
  if (plain) *plain = isPlain;
  return count;
}

int TruncateValue(float value) {
  // Must come first: both range comparisons are false for nan, which would then reach the cast.
  if (std::isnan(value)) return 0;
  // The bound is 2^31 because the largest int has no exact float; anything below it fits the cast.
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

const ConfigNode* ConfigSection::GetNode(const std::string& name, const std::string&,
                                         const std::string& typeForMessage) const {
  for (const ConfigNode& n : nodes)
    if (n.name == name) return &n;
  os::DebugPrintf("Layout element %s not found from under element of type %s\n", name.c_str(),
                  typeForMessage.c_str());
  return nullptr;
}

namespace {

// Turns an absent attribute into "", since a std::string must not be assigned a null pointer.
const char* Attr(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? v : "";
}

void ParseConfigNodes(const tinyxml2::XMLNode* first, std::vector<ConfigNode>& target) {
  for (const tinyxml2::XMLNode* n = first; n; n = n->NextSibling()) {
    if (n->ToComment()) continue;
    ConfigNode node;
    node.name = n->Value() ? n->Value() : "";
    if (const tinyxml2::XMLElement* e = n->ToElement()) {
      node.type = Attr(e, "type");
      node.lang = Attr(e, "lang");
    }
    const tinyxml2::XMLNode* f = n->FirstChild();
    // The first child alone decides. In <a><b>1</b></a> it has a child of its own, so the nodes
    // below are parsed recursively; in <a>1</a> it is bare text, so the node is a leaf.
    if (f && f->FirstChild()) {
      ParseConfigNodes(f, node.children);
    } else {
      std::string t = (f && f->Value()) ? f->Value() : "";
      node.valueCount = ParseNumbers(t, node.values.data());
      // Text is kept only when no number was read: "1, 2" gives valueCount 2 and an empty text.
      if (node.valueCount == 0) node.text = t;
    }
    target.push_back(std::move(node));
  }
}

}  // namespace

bool ConfigStore::ReadConfig(const std::string& directory, const std::string& file) {
  // The cached result points into sections_, so both are dropped together, before anything can
  // fail. A failed read therefore leaves an empty store with readError_ set.
  sections_.clear();
  cacheValid_ = false;
  cacheResult_ = nullptr;
  directory_ = directory;
  // Plain concatenation: the directory has to bring its own trailing separator.
  path_ = directory + file;
  readError_.clear();
  // Values are read with white space trimmed and inner runs collapsed, so an
  // indented <timeline_file> still names the file (the layout reader does the same).
  tinyxml2::XMLDocument doc(true, tinyxml2::COLLAPSE_WHITESPACE);
  // Read with the one reader of text files: a file far larger than any configuration is
  // refused before it is read.
  std::string text, reason;
  os::ReadFailure failure = os::ReadFailure::kNone;
  if (!os::ReadWholeFile(os::ResolveDataPath(path_), text, &reason, &failure, os::kTextFileLimit)) {
    if (failure == os::ReadFailure::kTooLarge) {
      readError_ = os::Format("The configuration file %s is not read: %s.", path_.c_str(), reason.c_str());
      os::DebugPrintf("%s\n", readError_.c_str());
      return false;
    }
    os::DebugPrintf("Error parsing config %s: %s\n", path_.c_str(), reason.c_str());
    if (failure == os::ReadFailure::kMissing) {
      // The error_code overload keeps a failing current_path from throwing while the message is
      // being built.
      std::error_code ec;
      std::string cwd = std::filesystem::current_path(ec).string();
      readError_ = os::Format("The configuration file %s was not found (working folder %s).", path_.c_str(),
                              cwd.c_str());
    } else {
      readError_ = os::Format("The configuration file %s could not be read.", path_.c_str());
    }
    return false;
  }
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    const char* why = doc.ErrorStr();
    os::DebugPrintf("Error parsing config %s: %s\n", path_.c_str(), why ? why : "");
    // tinyxml2's text is "Error=NAME ErrorID=N (0xN) Line number=L: detail";
    // the detail (which element, which attribute) is the useful part.
    std::string detail = why ? why : "";
    size_t colon = detail.find(": ");
    detail = colon == std::string::npos ? std::string() : " (" + detail.substr(colon + 2) + ")";
    readError_ = os::Format("The configuration file %s does not parse: line %d: %s%s.", path_.c_str(),
                            doc.ErrorLineNum(), doc.ErrorName(), detail.c_str());
    return false;
  }
  os::DebugPrintf("Reading config %s\n", path_.c_str());
  const tinyxml2::XMLElement* root = doc.FirstChildElement();
  // A document without a root element, such as one holding only comments, counts as read; later
  // lookups simply find nothing.
  if (!root) return true;
  if (!root->FirstChild()) {
    os::DebugPrint("Error parsing layout: no element\n");
    return true;
  }
  ConfigSection section;
  // The root's tag becomes the section name, so ConfigKey finds its keys only under a root called
  // "config".
  section.name = root->Value();
  ParseConfigNodes(root->FirstChild(), section.nodes);
  sections_.push_back(std::move(section));
  return true;
}

const ConfigSection* ConfigStore::FindSection(const std::string& language,
                                              const std::string& sectionName) {
  if (cacheValid_ && language == cacheLanguage_ && sectionName == cacheSection_) return cacheResult_;
  // Set before the search so that a miss is remembered too: asking again for the same pair returns
  // nullptr without searching.
  cacheValid_ = true;
  cacheLanguage_ = language;
  cacheSection_ = sectionName;
  cacheResult_ = nullptr;
  ++searches_;
  auto aspectOk = [](const ConfigSection& s) { return s.aspect.empty() || s.aspect == aspectName; };
  // Sections in the wanted language are tried first, ignoring case, so one of them wins even over
  // a section without a language stored ahead of it.
  for (const ConfigSection& s : sections_) {
    if (s.name == sectionName && strcasecmp(s.lang.c_str(), language.c_str()) == 0 && aspectOk(s)) {
      cacheResult_ = &s;
      return cacheResult_;
    }
  }
  for (const ConfigSection& s : sections_) {
    if (s.name == sectionName && s.lang.empty() && aspectOk(s)) {
      cacheResult_ = &s;
      return cacheResult_;
    }
  }
  return cacheResult_;
}

const ConfigNode* ConfigKey(const std::string& key) {
  const ConfigSection* s = configStore.FindSection(languageCode, "config");
  if (!s) {
    os::DebugPrintf("Layout element %s not found from under element of type %s\n", key.c_str(), "");
    return nullptr;
  }
  return s->GetNode(key);
}

int ConfigInt(const std::string& key, int fallback) {
  const ConfigNode* n = ConfigKey(key);
  // A key that is present but holds only text also gives the fallback.
  if (!n || n->valueCount == 0) return fallback;
  return TruncateValue(n->values[0]);
}

bool ConfigSwitch(const std::string& key, int value) {
  const ConfigNode* n = ConfigKey(key);
  // An absent key matches no value, not even 0, so a missing off-switch does not read as off.
  return n && n->valueCount > 0 && TruncateValue(n->values[0]) == value;
}

void RequireReadableConfig() {
  if (!configStore.ReadError().empty())
    os::Fatal("Error in config", "Error:\n" + configStore.ReadError() + "\n", -1);
}

const ConfigNode& RequiredConfigKey(const std::string& key) {
  const ConfigNode* n = ConfigKey(key);
  if (!n) {
    // Asked first because an unreadable file makes every key look missing; its own error is the
    // useful message.
    RequireReadableConfig();
    std::string path = configStore.Path().empty() ? std::string("config.xml") : configStore.Path();
    os::Fatal("Error in config",
              os::Format("Error:\nThe configuration key '%s' is missing from %s.\n", key.c_str(),
                         path.c_str()),
              -1);
  }
  // Relies on os::Fatal not returning; n would be null here otherwise.
  return *n;
}
