// platform/fx/effect_source: the effect-file front end (see the header).
//
// ParseEffect runs its three steps: parse (effect_parse.cpp), the rewrite passes
// (effect_rewrites.cpp) and emit (effect_emit.cpp).
#include "platform/fx/effect_source.h"

#include "platform/fx/effect_emit.h"
#include "platform/fx/effect_parse.h"
#include "platform/fx/effect_rewrites.h"

#include <cstdio>
#include <functional>
#include <sstream>

namespace fx {

std::string FormatError(const SourceLoc& loc, const std::string& text) {
  return loc.file + "(" + std::to_string(loc.line) + "): error: " + text;
}

bool ParseEffect(const std::string& text, const std::string& fileName, EffectSource* out, std::string* error) {
  *out = EffectSource();
  ParsedEffect parsed;
  std::string err;
  if (!ParseEffectText(text, fileName, out, &parsed, &err)) {
    if (error) *error = err;
    return false;
  }
  ApplyRewrites(parsed, *out);
  out->hlsl = EmitHlsl(parsed, *out);
  return true;
}

bool PrepareEntryPoint(const EffectSource& source, const ShaderBinding& binding, std::string* hlsl,
                       std::string* entryName, std::string* error) {
  *entryName = binding.entry;
  const EffectSource::FunctionDecl* f = nullptr;
  for (auto& fn : source.functions)
    if (fn.name == binding.entry) f = &fn;  // the definition comes after any prototype
  if (!f) {
    *error = FormatError(binding.loc, "entry point '" + binding.entry + "' not found");
    return false;
  }
  size_t uniforms = 0;
  for (auto& p : f->params) uniforms += p.isUniform;
  // Function parameters lose `uniform` in the emitted text (a uniform parameter is an
  // ordinary copy inside the body), so the wrapper keeps it for those no argument fills.
  if (binding.args.empty() && source.prologue.empty() && uniforms == 0) return true;
  if (binding.args.size() > uniforms) {
    *error = FormatError(binding.loc, "too many arguments for entry point '" + binding.entry + "'");
    return false;
  }
  std::string args;
  for (auto& a : binding.args) args += a + ",";
  char suffix[32];
  snprintf(suffix, sizeof suffix, "%zx", std::hash<std::string>{}(args));
  *entryName = "dp_entry_" + binding.entry + "_" + suffix;
  std::string params, call;
  size_t next = 0;
  for (auto& p : f->params) {
    if (!call.empty()) call += ", ";
    if (p.isUniform && next < binding.args.size()) {
      // Direct3D 9 truncates an argument with more components than the parameter
      // (a float4 for a uniform float3); the cast does so explicitly.
      std::string type;
      std::istringstream words(p.text.substr(0, p.text.find_first_of(":=[")));
      std::string w, prev;
      while (words >> w) {
        if (w == p.name) break;
        if (w != "uniform" && w != "in" && w != "const") type = w;
      }
      // Samplers, textures and arrays are passed as they are: a cast does not apply to them.
      bool plain = type.empty() || IsDx9SamplerType(type) || IsDx9TextureType(type) || IsSm4SamplerType(type) ||
                   IsSm4TextureType(type) || p.text.find('[') != std::string::npos;
      call += (plain ? "(" : "((" + type + ")(") + binding.args[next++] + (plain ? ")" : "))");
      continue;
    }
    if (!params.empty()) params += ", ";
    params += p.text;
    call += p.name;
  }
  bool isVoid = f->returnType == "void" || (f->returnType.size() >= 5 &&
                                                f->returnType.compare(f->returnType.size() - 5, 5, " void") == 0);
  std::string w = "\n#line " + std::to_string(binding.loc.line) + " \"" + binding.loc.file + "\"\n";
  w += f->returnType + " " + *entryName + "(" + params + ")" +
       (f->returnSemantic.empty() ? "" : " : " + f->returnSemantic) + " { " + (isVoid ? "" : "return ") +
       binding.entry + "(" + call + "); }\n";
  if (!source.prologue.empty()) {
    std::string first;
    for (auto& st : source.prologue) first += st + " ";
    size_t brace = w.find("{ ", w.find(*entryName));
    w.insert(brace + 2, first);
  }
  *hlsl += w;
  return true;
}

}  // namespace fx
