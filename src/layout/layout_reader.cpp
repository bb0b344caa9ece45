// layout/layout_reader: XML text into a Layout tree (ReadLayout, ParseTrackList).
#include <tinyxml2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "animation/sync_device.h"
#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "layout/config_store.h"
#include "layout/layout.h"
#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"
#include "platform/os/read_file.h"

std::string LayoutNameOf(const std::string& path) {
  const size_t slash = path.find('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t xml = name.find(".xml");
  if (xml != std::string::npos) name.erase(xml, 4);
  const size_t dollar = name.find('$');
  if (dollar != std::string::npos) name.erase(dollar, 1);
  return name;
}

static std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

int ParseTrackList(const std::string& text, std::vector<std::string>& names) {
  // Same limit as the numbers of a value text.
  const std::string copy = text.substr(0, 255);
  int count = 0;
  size_t from = 0;
  while (from <= copy.size()) {
    size_t comma = copy.find(',', from);
    if (comma == std::string::npos) comma = copy.size();
    if (comma > from) {
      std::string piece = Trim(copy.substr(from, comma - from));
      const size_t dollar = piece.find('$');
      if (dollar != std::string::npos) piece.erase(dollar, 1);
      names.push_back(piece);
      ++count;
    }
    from = comma + 1;
  }
  return count;
}

namespace {

// A float from the start of the attribute text (leading white space skipped);
// the field keeps its value when the text does not begin with a number.
void ReadFloatAttribute(const tinyxml2::XMLElement* e, const char* attr, float& field) {
  const char* s = e->Attribute(attr);
  if (!s) return;
  char* endp = nullptr;
  const float v = std::strtof(s, &endp);
  if (endp != s) field = v;
}

// A decimal integer read the same way; values beyond 32 bits saturate.
void ReadIntAttribute(const tinyxml2::XMLElement* e, const char* attr, int& field) {
  const char* s = e->Attribute(attr);
  if (!s) return;
  char* endp = nullptr;
  errno = 0;
  const long v = std::strtol(s, &endp, 10);
  if (endp == s) return;
  if (v > INT_MAX) field = INT_MAX;
  else if (v < INT_MIN) field = INT_MIN;
  else field = static_cast<int>(v);
}

void ReadStringAttribute(const tinyxml2::XMLElement* e, const char* attr, std::string& field) {
  if (const char* s = e->Attribute(attr)) field = s;
}

// The child node that decides an element's content. Comments are skipped here
// as everywhere else among elements, so a comment in front of a value or of
// the first child element does not turn the element into plain text.
const tinyxml2::XMLNode* FirstContentNode(const tinyxml2::XMLNode* n) {
  const tinyxml2::XMLNode* f = n->FirstChild();
  while (f && f->ToComment()) f = f->NextSibling();
  return f;
}

class Reader {
 public:
  explicit Reader(Layout& layout) : layout_(layout) {}

  // Processes n and, below the top level, each following sibling of n.
  void ParseElements(const tinyxml2::XMLNode* n, LayoutElement& parent, int depth) {
    for (; n; n = depth > 0 ? n->NextSibling() : nullptr) {
      const tinyxml2::XMLElement* x = n->ToElement();
      if (!x) continue;  // comments and stray text between elements
      LayoutElement e;
      e.root = &layout_;
      e.name = x->Name() ? x->Name() : "";
      ReadStringAttribute(x, "type", e.type);
      ReadStringAttribute(x, "lang", e.lang);
      ReadStringAttribute(x, "id", e.id);
      ReadStringAttribute(x, "ref", e.ref);
      ReadFloatAttribute(x, "start", e.start);
      ReadFloatAttribute(x, "end", e.end);
      ReadFloatAttribute(x, "loopEnd", e.loopEnd);
      ReadFloatAttribute(x, "fadeIn", e.fadeIn);
      ReadFloatAttribute(x, "fadeOut", e.fadeOut);
      ReadFloatAttribute(x, "fadeInPow", e.fadeInPow);
      ReadFloatAttribute(x, "fadeOutPow", e.fadeOutPow);
      ReadIntAttribute(x, "hide", e.hide);
      ReadIntAttribute(x, "loop", e.loop);
      ReadStringAttribute(x, "clear", e.clear);
      ReadStringAttribute(x, "op", e.op);
      if (const char* c = x->Attribute("curve")) e.fadeInCurve = e.fadeOutCurve = c;
      ReadStringAttribute(x, "fadeInCurve", e.fadeInCurve);
      ReadStringAttribute(x, "fadeOutCurve", e.fadeOutCurve);

      const tinyxml2::XMLNode* f = FirstContentNode(x);
      if (f && (f->FirstChild() || f->ToElement())) {
        ParseElements(f, e, depth + 1);
      } else {
        const std::string t = f && f->Value() ? f->Value() : "";
        if (t.find('$') != std::string::npos) {
          e.trackNames.clear();
          e.tracks.clear();
          e.componentCount = ParseTrackList(t, e.trackNames);
          // Without a sync device (tools, some tests) the names are kept and
          // the components read as their zero values.
          if (syncDevice) {
            for (const std::string& n2 : e.trackNames)
              e.tracks.push_back(&GetTrack(*syncDevice, layout_.layoutName + "." + n2, shell.syncEditorMode));
          }
        } else {
          bool plain = true;
          e.componentCount = ParseNumbers(t, e.values.data(), &plain);
          if (e.componentCount == 0) e.text = t;
          // Numbers with something else mixed in are read as far as they go,
          // which quietly changes the value (a damaged or mistyped file).
          if (e.componentCount > 0 && !plain)
            os::Warningf("%s:%d: <%s> value \"%s\" is not a plain list of numbers; read as %d number%s",
                         layout_.path.c_str(), x->GetLineNum(), e.name.c_str(), t.substr(0, 80).c_str(),
                         e.componentCount, e.componentCount == 1 ? "" : "s");
        }
      }
      parent.children.push_back(std::move(e));
    }
  }

 private:
  Layout& layout_;
};

}  // namespace

// Text values lose leading and trailing white space and inner runs become one
// space, so a file name or a word written on its own indented line reads as
// that name. Attribute values are kept as written.
static constexpr tinyxml2::Whitespace kTextWhitespace = tinyxml2::COLLAPSE_WHITESPACE;

// Steps shared by reading a file and reading bytes: registry, names, the
// owner's track.
static void BeginRead(Layout& layout, const std::string& directory, const std::string& file) {
  RegisterLoadedFile(file, kLoadedLayout);
  layout.root = &layout;
  layout.directory = directory;
  layout.path = directory + file;
  layout.layoutName = LayoutNameOf(layout.path);
  if (layout.owner && syncDevice)
    layout.owner->BindOnTrack(GetTrack(*syncDevice, layout.layoutName + ".ON", shell.syncEditorMode));
}

static bool FinishRead(Layout& layout, tinyxml2::XMLDocument& doc, tinyxml2::XMLError err,
                       const std::string& readError = {}) {
  layout.readError = readError;
  if (!readError.empty()) {
    os::Warningf("%s: layout not read (%s)", layout.path.c_str(), readError.c_str());
    os::DebugPrintf("Error parsing layout %s: %s\n", layout.path.c_str(), readError.c_str());
    return false;
  }
  if (err != tinyxml2::XML_SUCCESS) {
    const char* why = doc.ErrorStr();
    // The parser knows the line (not the column) where it gave up.
    const char* name = tinyxml2::XMLDocument::ErrorIDToName(err);
    layout.readError = doc.ErrorLineNum() > 0 ? os::Format("line %d: not valid XML (%s)", doc.ErrorLineNum(), name)
                                              : os::Format("not valid XML (%s)", name);
    if (doc.ErrorLineNum() > 0)
      os::Warningf("%s:%d: layout is not valid XML (%s)", layout.path.c_str(), doc.ErrorLineNum(), name);
    else
      os::Warningf("%s: layout is not valid XML (%s)", layout.path.c_str(), name);
    os::DebugPrintf("Error parsing layout %s: %s\n", layout.path.c_str(), why ? why : "");
    return false;
  }
  os::DebugPrintf("Reading layout %s\n", layout.path.c_str());
  const tinyxml2::XMLElement* r = doc.FirstChildElement();
  if (!r) return true;
  if (const char* t = r->Attribute("type")) layout.rootType = t;
  Reader reader(layout);
  for (const tinyxml2::XMLNode* n = r->FirstChild(); n; n = n->NextSibling()) reader.ParseElements(n, layout, 0);
  return true;
}

bool Layout::ReadLayout(const std::string& dir, const std::string& file) {
  BeginRead(*this, dir, file);
  tinyxml2::XMLDocument doc(true, kTextWhitespace);
  // Read whole first: a directory or an unreadable file is reported with its
  // reason instead of reaching the parser's own file handling.
  std::string bytes;
  std::string why;
  os::ReadFailure failure = os::ReadFailure::kNone;
  if (!os::ReadWholeFile(os::ResolveDataPath(path), bytes, &why, &failure, os::kTextFileLimit)) {
    FinishRead(*this, doc, tinyxml2::XML_ERROR_FILE_READ_ERROR, why);
    // "Not found" is what the callers' messages say already.
    if (failure == os::ReadFailure::kMissing) readError.clear();
    return false;
  }
  const tinyxml2::XMLError err =
      bytes.empty() ? tinyxml2::XML_ERROR_EMPTY_DOCUMENT : doc.Parse(bytes.data(), bytes.size());
  if (bytes.empty()) return FinishRead(*this, doc, err, "the file is empty");
  return FinishRead(*this, doc, err);
}

bool Layout::ReadLayoutFromText(const std::string& dir, const std::string& file, const char* bytes,
                                size_t size) {
  BeginRead(*this, dir, file);
  tinyxml2::XMLDocument doc(true, kTextWhitespace);
  const tinyxml2::XMLError err = size == 0 ? tinyxml2::XML_ERROR_EMPTY_DOCUMENT : doc.Parse(bytes, size);
  return FinishRead(*this, doc, err);
}
