// platform/text/font_lookup: fontconfig queries.
#include "platform/text/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <utility>

namespace text {

namespace {

// Turns a family, weight and slant into a font file and face index through fontconfig. FindFace
// clears the result, hands over to the testing lookup when one is set, and otherwise asks Match
// for the best font. Since fontconfig may answer an unknown name with a default font, success
// alone does not show that the family exists; the found flag does, and FindFace may query a second
// time without a family to settle it.
std::function<bool(const std::string&, int, bool, FaceLocation*)>& TestLookup() {
  static std::function<bool(const std::string&, int, bool, FaceLocation*)> lookup;
  return lookup;
}

// The best match for a pattern of family (empty = none), weight and slant.
bool Match(const std::string& family, int weight, bool italic, FaceLocation* out) {
  FcConfig* config = FcConfigGetCurrent();
  if (!config) {
    if (!FcInit()) return false;
    config = FcConfigGetCurrent();
  }
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Fontconfig has its own weight scale, so the OpenType value is converted, and back again for
  // the result; zero or less asks for 400.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions first; this one brings in the configured aliases.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    // The string belongs to match, so it has to be read before match is destroyed.
    out->file = reinterpret_cast<const char*>(file);
    // These defaults stand when the matched font lacks a property.
    int index = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    out->index = index;
    out->weight = FcWeightToOpenType(w);
    out->italic = slant != FC_SLANT_ROMAN;
    out->family.clear();
    out->found = false;
    FcChar8* name = nullptr;
    // A font can list several family names: the first is reported, but a match with any of them,
    // ignoring ASCII case, sets found.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
      if (i == 0) out->family = reinterpret_cast<const char*>(name);
      if (!family.empty() && strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0) out->found = true;
    }
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

bool FindFace(const std::string& family, int weight, bool italic, FaceLocation* out) {
  *out = {};
  if (TestLookup()) return TestLookup()(family, weight, italic, out);
  if (!Match(family, weight, italic, out)) return false;
  if (!out->found && !family.empty()) {
    // Not the family itself: an alias (Arial -> Liberation Sans) counts as found, the generic
    // default that answers every unknown name does not.
    FaceLocation fallback;
    // An unknown name that lands on the same file and index as the query without a family stays
    // not found.
    if (Match("", weight, italic, &fallback)) out->found = fallback.file != out->file || fallback.index != out->index;
  }
  return true;
}

// Passing an empty function brings the fontconfig lookup back.
void SetFaceLookupForTesting(std::function<bool(const std::string&, int, bool, FaceLocation*)> lookup) {
  TestLookup() = std::move(lookup);
}

}  // namespace text
