// platform/text/font_lookup: finding the font file of a face name through fontconfig.
//
// Face names are those of the content's platform ("Arial", "Courier New"); fontconfig's
// metric aliases map them to compatible faces ("Arial" -> Liberation Sans). A name that
// fontconfig only answers with its generic default is reported as not found, so the caller
// can fall back to a face of its own choice.
#pragma once

#include <functional>
#include <string>

namespace text {

// Where a face lives and what it offers.
struct FaceLocation {
  std::string file;       // font file path
  int index = 0;          // face index inside the file (collections)
  std::string family;     // the family fontconfig chose
  int weight = 400;       // its weight on the 100..900 scale
  bool italic = false;    // it is an italic or oblique face
  bool found = false;     // the family answers the request (not the generic fallback)
};

// Looks up `family` with a weight on the 100..900 scale (0 = any, taken as 400) and a
// slant. False only when fontconfig has no font at all (out->file stays empty).
bool FindFace(const std::string& family, int weight, bool italic, FaceLocation* out);

// Replaces FindFace for tests (missing files, broken fonts); an empty function restores it.
void SetFaceLookupForTesting(std::function<bool(const std::string&, int, bool, FaceLocation*)> lookup);

}  // namespace text
