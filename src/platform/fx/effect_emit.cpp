// platform/fx/effect_emit: the edits applied to the effect text (see the header).
#include "platform/fx/effect_emit.h"

#include <algorithm>
#include <cctype>

namespace fx {

std::string EmitHlsl(ParsedEffect& pe, const EffectSource& src) {
  // Sampler declarations become plain ones, without their state blocks.
  for (auto& r : pe.edits)
    for (size_t k : r.samplers) {
      const SamplerDecl& s = src.samplers[k];
      r.text += s.type + " " + s.name;
      if (pe.samplerArray[k] > 0) r.text += "[" + std::to_string(pe.samplerArray[k]) + "]";
      if (s.registerIndex >= 0) r.text += " : register(s" + std::to_string(s.registerIndex) + ")";
      r.text += "; ";
    }
  std::string out = *pe.text;
  std::stable_sort(pe.edits.begin(), pe.edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  for (auto it = pe.edits.rbegin(); it != pe.edits.rend(); ++it) {
    // Blank the range but keep its newlines and directives, so lines stay where they were.
    bool lineStart = it->begin == 0 || out[it->begin - 1] == '\n';
    for (size_t k = it->begin; k < it->end; ++k) {
      char c = out[k];
      if (c == '\n') {
        lineStart = true;
        continue;
      }
      if (lineStart && c == '#') {
        while (k < it->end && out[k] != '\n') ++k;
        --k;
        continue;
      }
      if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
      out[k] = ' ';
    }
    out.insert(it->begin, it->text);
  }
  return out;
}

}  // namespace fx
