// platform/fx/shader_profile: the one reading of profile names (see the header).
#include "platform/fx/shader_profile.h"

#include <cctype>

namespace fx {

// Checks fixed character positions and returns the default result, stage kNone, at the first
// mismatch; text past the sixth character is ignored.
ShaderProfile ReadShaderProfile(const std::string& name) {
  ShaderProfile p;
  auto lower = [&](size_t i) { return static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))); };
  auto separator = [&](size_t i) { return name[i] == '_' || name[i] == '.'; };
  // The length test comes first so the short-circuit keeps indexes 0 to 3 in range.
  if (name.size() < 4 || (lower(0) != 'v' && lower(0) != 'p') || lower(1) != 's' || !separator(2) ||
      !std::isdigit(static_cast<unsigned char>(name[3])))
    return p;
  p.stage = lower(0) == 'v' ? ProfileStage::kVertex : ProfileStage::kPixel;
  p.major = name[3] - '0';
  // Needs a character after the separator: "ps_2_" has five, so hasMinor stays false and minor -1.
  if (name.size() >= 6 && separator(4)) {
    p.hasMinor = true;
    const char m = lower(5);
    p.minor = std::isdigit(static_cast<unsigned char>(m)) ? m - '0' : m == 'x' ? 0 : -1;
  }
  return p;
}

}  // namespace fx
