// Fuzz target: the effect-file front end (parser, initialiser evaluation, state values,
// entry-point wrappers, assembly translation) on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fx/asm_shader.h"
#include "platform/fx/effect_source.h"
#include "platform/fx/effect_states.h"

// Parses the input as an effect and stops there if it is refused. Otherwise each pass has its
// states resolved and, where that succeeds, evaluated, and its present shaders prepared from
// assembly or as entry points. Results are not compared, so only a crash or a sanitizer report
// counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  fx::EffectSource src;
  std::string error;
  if (!fx::ParseEffect(text, "fuzz.fx", &src, &error)) return 0;
  for (auto& tech : src.techniques)
    for (auto& pass : tech.passes) {
      for (auto& st : pass.states) {
        fx::ResolvedState rs;
        uint32_t v;
        if (fx::ResolveState(st, false, &rs)) fx::EvaluateState(rs, nullptr, &v);
      }
      for (const fx::ShaderBinding* b : {&pass.vertexShader, &pass.pixelShader}) {
        if (!b->present) continue;
        std::vector<fx::ShaderBinding> choices = b->choices.empty() ? std::vector<fx::ShaderBinding>{*b} : b->choices;
        for (auto& c : choices) {
          // Each choice starts from a fresh copy of the source, so output from one never reaches
          // the next.
          std::string hlsl = src.hlsl, entry;
          if (!c.asmText.empty()) fx::TranslateAsm(c, src, &hlsl, &entry, &error);
          else fx::PrepareEntryPoint(src, c, &hlsl, &entry, &error);
        }
      }
    }
  return 0;
}
