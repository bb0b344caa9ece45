// platform/fx/program_cache: building and sharing compiled effects (see the header).
#include "platform/fx/program_cache.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <cctype>

#include "platform/fx/asm_shader.h"
#include "platform/fx/const_eval.h"

#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"

namespace fx {

namespace {

// #include "x.h" is read relative to the directory of the file that includes it.
class FileIncluder : public glslang::TShader::Includer {
 public:
  // Returns the included text in a heap string that the result points into, with the string itself
  // as user data for releaseInclude. A file that cannot be opened gives nullptr, which glslang
  // reports as a failed include.
  IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
    std::string dir = includer ? includer : "";
    size_t slash = dir.find_last_of("/\\");  // the includer may be named the Windows way
    dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
    // An include absolute on Windows ("F:\\fx\\Quad.fxh") is looked up by its trailing part
    // beside the including file, then in the working folder.
    const bool absolute = header[0] == '/' || os::IsWindowsAbsolute(header);
    std::string path = absolute ? std::string(header) : dir + header;
    const std::string opened = os::ResolveDataPath(path, dir);
    std::ifstream f(opened, std::ios::binary);
    if (!f) return nullptr;
    std::stringstream ss;
    ss << f.rdbuf();
    auto* body = new std::string(ss.str());
    // The opened path is recorded, not the one written in the file, because GetEffect later
    // reopens it as it stands to see whether the text has changed.
    if (read) read->push_back({opened, *body});
    return new IncludeResult(path, body->data(), body->size(), body);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t depth) override {
    return includeLocal(header, includer, depth);
  }
  std::vector<std::pair<std::string, std::string>>* read = nullptr;  // every file included, with its text
  // The counterpart of includeLocal: IncludeResult does not own its text, so the string is deleted
  // separately, through the type it was created with.
  void releaseInclude(IncludeResult* r) override {
    if (!r) return;
    delete static_cast<std::string*>(r->userData);
    delete r;
  }
};

// A parameter's initialiser as the words SetValue stores: floats as their bits, bools as
// 0 or 1, integers clamped to 32 bits. Values past the parameter's size are dropped.
void FillInitial(const std::vector<double>& values, ScalarKind kind, bool isBool, std::vector<uint32_t>* initial) {
  // The smaller of the two sizes ends the loop. Words without a value keep what the caller put
  // there, which is 0 in this file: a float4 initialised with two numbers gets two words of bits
  // and two zeros.
  for (size_t k = 0; k < values.size() && k < initial->size(); ++k) {
    double v = values[k];
    if (kind == ScalarKind::Float) {
      float fv = static_cast<float>(v);
      std::memcpy(&(*initial)[k], &fv, 4);
    } else {
      (*initial)[k] = isBool ? (v != 0 ? 1u : 0u) : static_cast<uint32_t>(ClampToInt32(v));
    }
  }
}

// A technique that cannot be used costs only itself; it is named when the file loads.
void WarnLeftOut(const std::string& fileName, const std::string& technique, const std::string& why) {
  os::Warningf("%s: technique '%s' is left out: %s", fileName.c_str(), technique.c_str(), why.c_str());
}

// The error of a file none of whose techniques can be used (on its own line).
std::string NoneUsable(const std::string& fileName, size_t techniques) {
  return fileName + ": error: none of the " + std::to_string(techniques) + " techniques can be used\n";
}

}  // namespace

// The programs go back to the device that made them, so that device has to outlive this object.
// Null handles are ordinary entries here: fixed-function variants and programs that failed to
// link.
DevicePrograms::~DevicePrograms() {
  for (auto& tech : programs)
    for (auto& pass : tech)
      for (auto p : pass)
        if (p) device->DestroyProgram(p);
}

// Runs just the preprocessor of glslang over the file. Errors are appended, in the form
// "file(line): error: text" where the position is known, and `errors` is not empty when false
// comes back.
bool Preprocess(const std::string& text, const std::string& fileName, std::string* out, std::string* errors,
                const std::vector<Define>& defines, std::vector<std::pair<std::string, std::string>>* includes) {
  InitGlslang();
  glslang::TShader shader(EShLangFragment);
  const char* s = text.c_str();
  const char* n = fileName.c_str();
  int len = static_cast<int>(text.size());
  // glslang keeps these pointers rather than copying the text, so `text`, `fileName`, `len` and
  // later `preamble` must stay alive until preprocess() has run.
  shader.setStringsWithLengthsAndNames(&s, &len, &n, 1);
  shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientOpenGL, 100);
  // The host's macros go into the preamble, so the file's own lines keep their numbers.
  std::string preamble;
  for (auto& d : defines) {
    // The name must be a plain identifier and the value a single line. Each macro is pasted into
    // the preamble as text, and a line break would let the value continue as source of its own.
    bool valid = !d.name.empty() && (std::isalpha(static_cast<unsigned char>(d.name[0])) || d.name[0] == '_');
    for (char c : d.name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid || d.value.find('\n') != std::string::npos) {
      *errors += fileName + ": error: invalid macro definition '" + d.name + "'\n";
      return false;
    }
    preamble += "#define " + d.name + " " + d.value + "\n";
  }
  if (!preamble.empty()) shader.setPreamble(preamble.c_str());
  FileIncluder includer;
  includer.read = includes;
  if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false,
                         static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible), out, includer)) {
    std::string log = shader.getInfoLog();
    // Reuse the compiler's message conversion through a tiny pass: same "ERROR: f:l: m" form.
    std::istringstream in(log);
    std::string line;
    // An error line is taken apart at its first two colons: "ERROR: a.fx:12: bad token" becomes
    // "a.fx(12): error: bad token". Lines without that start, such as warnings, are passed over.
    while (std::getline(in, line)) {
      if (line.compare(0, 7, "ERROR: ") != 0) continue;
      std::string rest = line.substr(7);
      size_t c1 = rest.find(':');
      size_t c2 = c1 == std::string::npos ? std::string::npos : rest.find(':', c1 + 1);
      if (c2 != std::string::npos && c2 > c1 + 1)
        *errors += rest.substr(0, c1) + "(" + rest.substr(c1 + 1, c2 - c1 - 1) + "): error:" + rest.substr(c2 + 1) + "\n";
      else if (rest.find("compilation errors") == std::string::npos)
        *errors += fileName + ": error: " + rest + "\n";
    }
    if (errors->empty()) *errors = fileName + ": error: preprocessing failed\n";
    return false;
  }
  return true;
}

namespace {

// States with no visible effect on this device: lighting is always off, so everything that
// feeds the lighting equation changes nothing, and the rest are the device's fixed
// behaviour anyway. They are accepted without a word.
bool HarmlessState(const std::string& lower) {
  // Asked about names the pass loop could not use as device states, so a state that resolves is
  // unaffected by this list. Entries are lower case because the caller passes a lowered name.
  static const std::set<std::string> k = {
      "ditherenable", "clipping", "lastpixel", "shademode", "specularenable", "normalizenormals", "localviewer",
      "colorvertex", "ambientmaterialsource", "diffusematerialsource", "specularmaterialsource",
      "emissivematerialsource", "lightenable", "light", "material", "materialambient", "materialdiffuse",
      "materialspecular", "materialemissive", "materialpower", "multisampleantialias", "multisamplemask",
      "vertexblend", "indexedvertexblendenable", "clipplaneenable", "antialiasedlineenable"};
  return k.count(lower) != 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Fills a variant's parameter fields and texture units from its compiled program.
// A state value that does not fit its state is added to `why` (it costs the technique).
void LinkVariant(const EffectSource& source, CompiledEffect* fx, const PassDecl& pass, PassVariant* pv,
                 std::set<std::string>* refused, std::string* why) {
  // Round 0 handles the vertex program and round 1 the fragment program, with the same steps.
  // Parameters are shared by name over the whole effect: the first shader that reads one creates
  // its entry, later ones link to the same index.
  for (int s = 0; s < 2; ++s) {
    const UniformLayout& layout = s == 0 ? pv->program.vertexUniforms : pv->program.fragmentUniforms;
    auto& fields = s == 0 ? pv->vertexFields : pv->fragmentFields;
    for (size_t f = 0; f < layout.fields.size(); ++f) {
      const UniformField& field = layout.fields[f];
      auto it = fx->paramIndex.find(field.name);
      int index;
      if (it == fx->paramIndex.end()) {
        index = static_cast<int>(fx->params.size());
        ParamInfo p;
        p.name = field.name;
        p.type = field.type;
        p.initial.assign(static_cast<size_t>(field.type.Words()), 0u);
        for (auto& decl : source.parameters) {
          if (decl.name != field.name) continue;
          p.isBool = decl.type.compare(0, 4, "bool") == 0;
          FillInitial(decl.initialValues, field.type.kind, p.isBool, &p.initial);
        }
        // The name has to be stored in the index before the move on the next line empties `p`.
        fx->paramIndex[p.name] = index;
        fx->params.push_back(std::move(p));
      } else {
        index = it->second;
      }
      fields.push_back({static_cast<int>(f), index});
    }
  }
  // Adds a sampler declaration's texture and states to a unit. It serves both the samplers a
  // shader reads and the `Sampler[n]` states of the pass.
  auto samplerStates = [&](const SamplerDecl& sd, PassUnit* u) {
    auto t = fx->textureIndex.find(sd.texture);
    // The declaration's texture is a fallback: a slot already found from the compiled program's
    // own texture name is kept.
    if (u->textureSlot < 0 && t != fx->textureIndex.end()) u->textureSlot = t->second;
    for (auto& st : sd.states) {
      ResolvedState rs;
      if (Lower(st.name) == "filter" && !st.value.empty()) {
        // Shader-model-4 filters name all three at once: MIN_MAG_LINEAR_MIP_POINT.
        std::string v = Lower(st.value.back()), word, pending;
        std::map<char, std::string> filters;
        std::istringstream words(v);
        if (v.find("anisotropic") != std::string::npos) filters = {{'i', "anisotropic"}, {'a', "anisotropic"}, {'p', "linear"}};
        while (filters.empty() && std::getline(words, word, '_')) {
          if (word == "min") pending += 'i';
          else if (word == "mag") pending += 'a';
          else if (word == "mip") pending += 'p';
          else if (word == "point" || word == "linear") {
            for (char c : pending) filters[c] = word;
            pending.clear();
          }
        }
        static const std::pair<char, const char*> kStates[] = {{'i', "MinFilter"}, {'a', "MagFilter"}, {'p', "MipFilter"}};
        for (auto& [key, name] : kStates) {
          auto f = filters.find(key);
          if (f == filters.end()) continue;
          StateAssignment a = st;
          a.name = name;
          a.value = {f->second};
          if (ResolveState(a, true, &rs)) u->states.push_back(rs);
        }
        if (filters.empty())
          os::Warningf("%s(%d): sampler filter '%s' is not supported and is ignored", st.loc.file.c_str(), st.loc.line,
                       st.value.back().c_str());
        continue;
      }
      if (ResolveState(st, true, &rs)) {
        // A trial run with no parameters. A value naming one fails without `outOfRange` and is
        // accepted, since it is read later. The search in `why` keeps the message from repeating
        // when another variant links the same sampler.
        uint32_t value = 0;
        bool outOfRange = false;
        if (!EvaluateState(rs, nullptr, &value, &outOfRange) && outOfRange &&
            why->find(FormatError(st.loc, "")) == std::string::npos)
          *why += FormatError(st.loc, "value of sampler state '" + st.name + "' is out of range") + "\n";
        u->states.push_back(rs);
      } else if (refused->insert("sampler " + Lower(st.name)).second)
        os::Warningf("%s: sampler state '%s' is not supported and is ignored (line %d)", fx->fileName.c_str(),
                     st.name.c_str(), st.loc.line);
    }
  };
  for (auto& su : pv->program.samplers) {
    PassUnit u;
    u.unit = su.unit;
    if (!su.texture.empty()) {
      auto t = fx->textureIndex.find(su.texture);
      if (t != fx->textureIndex.end()) u.textureSlot = t->second;
    }
    for (auto& sd : source.samplers)
      if (sd.name == su.sampler) samplerStates(sd, &u);
    pv->units.push_back(std::move(u));
  }
  // `Sampler[n] = (s);` puts a sampler's texture and states on stage n (fixed-function
  // and assembly passes name their samplers this way).
  for (auto& st : pass.states) {
    if (Lower(st.name) != "sampler" || st.index < 0 || st.value.empty()) continue;
    bool taken = false;
    // A unit the shader already uses keeps its own sampler; the pass state fills only units left
    // over.
    for (auto& u : pv->units) taken |= u.unit == st.index;
    if (taken) continue;
    for (auto& sd : source.samplers)
      if (sd.name == st.value.back()) {
        PassUnit u;
        u.unit = st.index;
        samplerStates(sd, &u);
        pv->units.push_back(std::move(u));
      }
  }
}

// The choices of a binding: the shader array's elements, or the binding itself.
std::vector<ShaderBinding> Choices(const ShaderBinding& b) {
  // A plain binding comes back as a list of one, so loops over the choices run once for it and
  // need no special case.
  if (!b.choices.empty()) return b.choices;
  return {b};
}

}  // namespace

// Works in stages: parse, rule out techniques by their assembly, compile what is left together,
// link pass by pass, then judge the file. Null is returned, with text added to `errors`, when
// parsing fails or the file has techniques and none is usable.
std::shared_ptr<const CompiledEffect> BuildEffect(const std::string& preprocessed, const std::string& fileName,
                                                  std::string* errors, bool isolate) {
  EffectSource source;
  std::string err;
  if (!ParseEffect(preprocessed, fileName, &source, &err)) {
    *errors += err + "\n";
    return nullptr;
  }
  auto fx = std::make_shared<CompiledEffect>();
  fx->fileName = fileName;
  for (auto& t : source.textures) {
    fx->textureIndex[t.name] = static_cast<int>(fx->textures.size());
    fx->textures.push_back(t.name);
  }
  Compiler compiler(source, isolate);
  // A technique that cannot be used (an assembly instruction without a translation, a
  // shader the compiler refuses, a state value out of range) stays in the effect, marked
  // with why; it costs only itself. A file none of whose techniques can be used fails.
  std::vector<std::string> unavailable(source.techniques.size());
  // Checked before anything is prepared, so a technique ruled out here adds no entry points to the
  // compile. The first reason found is kept.
  for (size_t t = 0; t < source.techniques.size(); ++t)
    for (auto& pass : source.techniques[t].passes)
      for (const ShaderBinding* b : {&pass.vertexShader, &pass.pixelShader})
        for (auto& c : Choices(*b)) {
          std::string why;
          if (unavailable[t].empty() && !CheckAsm(c, &why)) unavailable[t] = why + "\n";
        }
  // Every entry point first, so one child process compiles them all.
  for (size_t t = 0; t < source.techniques.size(); ++t) {
    if (!unavailable[t].empty()) continue;
    // Each vertex choice is paired with each pixel choice, so arrays of 2 and 3 shaders prepare 6
    // pairs.
    for (auto& pass : source.techniques[t].passes)
      for (auto& v : Choices(pass.vertexShader))
        for (auto& p : Choices(pass.pixelShader)) compiler.Prepare(v, p, pass.loc, &unavailable[t]);
  }
  {
    std::string pending;  // each failing entry point is reported by the passes that use it
    compiler.CompilePending(&pending);
  }
  std::set<std::string> refused;  // states already named for this file
  for (size_t t = 0; t < source.techniques.size(); ++t) {
    const TechniqueDecl& tech = source.techniques[t];
    TechniqueInfo ti;
    ti.name = tech.name;
    // A reference into `unavailable`, so the reasons from Prepare above, CompilePass, LinkVariant
    // and the state checks meet in one string. Once it is non-empty the remaining passes are
    // skipped and the technique is dropped.
    std::string& why = unavailable[t];
    for (auto& pass : tech.passes) {
      if (!why.empty()) break;
      PassInfo pi;
      std::vector<ShaderBinding> vc = Choices(pass.vertexShader), pc = Choices(pass.pixelShader);
      pi.vertexChoices = static_cast<int>(vc.size());
      pi.pixelChoices = static_cast<int>(pc.size());
      pi.vertexSelector = pass.vertexShader.selector;
      pi.pixelSelector = pass.pixelShader.selector;
      // The pixel choice runs fastest: with 2 vertex and 3 pixel choices, vertex 1 with pixel 2 is
      // variant 1 * 3 + 2 = 5. Swapping the loops would change these positions.
      for (auto& v : vc)
        for (auto& p : pc) {
          PassVariant pv;
          if (!compiler.CompilePass(pass, v, p, &pv.program, &why)) continue;
          LinkVariant(source, fx.get(), pass, &pv, &refused, &why);
          pi.variants.push_back(std::move(pv));
        }
      if (!why.empty()) break;
      for (auto& st : pass.states) {
        std::string lower = Lower(st.name);
        if (lower == "sampler" || lower.find("shaderconstant") != std::string::npos) continue;  // used above
        // Just the first world matrix is taken: a missing index is -1 and passes, as does 0, while
        // WorldTransform[1] goes on to the warning at the end of the loop.
        if ((lower == "worldtransform" && st.index <= 0) || lower == "viewtransform" || lower == "projectiontransform") {
          bool known = false;
          for (auto& decl : source.parameters) known |= !st.value.empty() && decl.name == st.value.back();
          if (known)
            pi.transforms.push_back({lower[0] == 'w'   ? gfx::TransformType::World
                                     : lower[0] == 'v' ? gfx::TransformType::View
                                                       : gfx::TransformType::Projection,
                                     st.value.back()});
          else
            os::Warningf("%s(%d): %s names no matrix parameter and is ignored", st.loc.file.c_str(), st.loc.line,
                         st.name.c_str());
          continue;
        }
        ResolvedState rs;
        // Sampler, stage and texture states in a pass need an index, because a pass has no unit of
        // its own to fall back on; render states do not.
        if (ResolveState(st, false, &rs) && (rs.target == StateTarget::Render || rs.stage >= 0)) {
          uint32_t value = 0;
          bool outOfRange = false;
          if (rs.target != StateTarget::Texture && !EvaluateState(rs, nullptr, &value, &outOfRange) && outOfRange)
            why += FormatError(st.loc, "value of state '" + st.name + "' is out of range") + "\n";
          pi.states.push_back(rs);
        } else if (HarmlessState(lower)) {
          os::DebugPrintf("%s(%d): pass state '%s' has no effect here\n", st.loc.file.c_str(), st.loc.line,
                          st.name.c_str());
        } else if (refused.insert(lower).second) {
          os::Warningf("%s: pass state '%s' is not supported and is ignored (line %d)", fileName.c_str(),
                       st.name.c_str(), st.loc.line);
        }
      }
      ti.passes.push_back(std::move(pi));
    }
    if (!why.empty()) {
      while (!why.empty() && why.back() == '\n') why.pop_back();
      // Passes built before the failure are thrown away, but the technique keeps its place, so
      // technique numbers still match the file. Parameters that LinkVariant added for it stay in
      // the effect.
      ti.passes.clear();
      ti.unavailable = why;
    } else {
      ++fx->usableTechniques;
    }
    fx->techniques.push_back(std::move(ti));
  }
  // A file that declares no techniques at all is not a failure.
  if (fx->usableTechniques == 0 && !fx->techniques.empty()) {
    std::string all;
    for (auto& ti : fx->techniques)
      if (all.find(ti.unavailable) == std::string::npos) all += ti.unavailable + "\n";
    *errors += all + NoneUsable(fileName, fx->techniques.size());
    return nullptr;
  }
  if (fx->usableTechniques < static_cast<int>(fx->techniques.size())) {
    for (auto& ti : fx->techniques)
      if (!ti.unavailable.empty())
        WarnLeftOut(fileName, ti.name, ti.unavailable);
    os::Warningf("%s: %d of %zu techniques can be used", fileName.c_str(), fx->usableTechniques,
                 fx->techniques.size());
  }
  // Parameters no shader reads still exist for the effect level (shader-array selectors,
  // state values) and for the application's Set and Get calls.
  for (auto& decl : source.parameters) {
    if (fx->paramIndex.count(decl.name)) continue;
    std::string t = decl.type;
    ParamInfo p;
    p.name = decl.name;
    p.isBool = t.compare(0, 4, "bool") == 0;
    p.type.kind = p.isBool ? ScalarKind::Bool : t.compare(0, 3, "int") == 0 ? ScalarKind::Int
                  : t.compare(0, 4, "uint") == 0 || t.compare(0, 5, "DWORD") == 0 ? ScalarKind::UInt : ScalarKind::Float;
    // "float4" ends in its digit, giving 4 columns; "float3x4" has digits on both sides of the x,
    // giving 3 rows and 4 columns.
    size_t d = t.find_first_of("1234");
    p.type.cols = d != std::string::npos && d + 1 >= t.size() ? t[d] - '0' : 1;
    if (t.find('x') != std::string::npos && d != std::string::npos && d + 2 < t.size()) {
      p.type.rows = t[d] - '0';
      p.type.cols = t[d + 2] - '0';
    }
    // Text that does not give sizes from 1 to 4 would lead to a wrong word count below, so the
    // parameter is left out.
    if (p.type.rows < 1 || p.type.rows > 4 || p.type.cols < 1 || p.type.cols > 4) continue;
    p.type.arraySize = decl.arraySize;
    p.initial.assign(static_cast<size_t>(p.type.Words()), 0u);
    FillInitial(decl.initialValues, p.type.kind, p.isBool, &p.initial);
    fx->paramIndex[p.name] = static_cast<int>(fx->params.size());
    fx->params.push_back(std::move(p));
  }
  return fx;
}

// Two maps work together: sources_ leads from name, raw text and macros to the preprocessed text,
// and effects_ from name and preprocessed text to the effect. A failed build is not stored in
// effects_, so the next call tries again.
std::shared_ptr<const CompiledEffect> ProgramCache::GetEffect(const std::string& text, const std::string& fileName,
                                                              std::string* errors, const std::vector<Define>& defines,
                                                              std::vector<std::string>* includedFiles) {
  auto tell = [includedFiles](const std::vector<std::pair<std::string, std::string>>& includes) {
    if (!includedFiles) return;
    includedFiles->clear();
    for (auto& [path, content] : includes)
      if (std::find(includedFiles->begin(), includedFiles->end(), path) == includedFiles->end())
        includedFiles->push_back(path);
  };
  // A file seen before with the same text, macros and included files skips the
  // preprocessor too: that is most of what a cached load costs.
  std::string sourceKey = fileName + '\0' + text;
  // The zero byte marks where the text ends and each macro begins. Macros enter in the order
  // given: the same set in another order is another key.
  for (auto& d : defines) sourceKey += '\0' + d.name + '=' + d.value;
  auto seen = sources_.find(sourceKey);
  if (seen != sources_.end()) {
    bool same = true;
    // Included files are read again and compared whole, since their text is not part of the key. A
    // file that is gone counts as changed.
    for (auto& [path, content] : seen->second.includes) {
      std::ifstream f(path, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      same = same && f && ss.str() == content;
    }
    // The effect can be absent although the source is known, when its build failed. Then the full
    // path below runs.
    auto it = same ? effects_.find(seen->second.effect) : effects_.end();
    if (it != effects_.end()) {
      tell(seen->second.includes);
      return it->second;
    }
  }
  std::string pre;
  std::vector<std::pair<std::string, std::string>> includes;
  const bool preprocessed = Preprocess(text, fileName, &pre, errors, defines, &includes);
  // Told before the result is checked, so a failed load still names the files it read, and before
  // `includes` is moved into sources_.
  tell(includes);
  if (!preprocessed) return nullptr;
  auto key = std::make_pair(fileName, pre);
  sources_[sourceKey] = {key, std::move(includes)};
  // A second chance: an edit that changes nothing after preprocessing leads to the same key and
  // saves the compile.
  auto it = effects_.find(key);
  if (it != effects_.end()) return it->second;
  ++compiles;
  auto fx = BuildEffect(pre, fileName, errors, isolate);
  if (fx) effects_[key] = fx;
  return fx;
}

// Hands out the programs of an effect on one device, linking them if no earlier set is alive.
// programs_ holds weak references, so the callers keep a set alive, and it is destroyed with its
// last user.
std::shared_ptr<DevicePrograms> ProgramCache::GetPrograms(gfx::Device& device,
                                                          const std::shared_ptr<const CompiledEffect>& effect,
                                                          std::string* errors) {
  auto key = std::make_pair(&device, effect.get());
  auto it = programs_.find(key);
  if (it != programs_.end())
    if (auto live = it->second.lock()) return live;
  ++links;
  auto progs = std::make_shared<DevicePrograms>();
  progs->device = &device;
  int usable = 0;
  // The result has the same technique, pass and variant numbers as the effect. An unavailable
  // technique has no passes and still gets its empty entry.
  for (auto& tech : effect->techniques) {
    progs->programs.emplace_back();
    progs->unusable.emplace_back();
    for (auto& passInfo : tech.passes) {
     progs->programs.back().emplace_back();
     for (auto& pass : passInfo.variants) {
      if (pass.program.fixedFunction) {
        progs->programs.back().back().push_back({});  // the device's fixed-function program
        continue;
      }
      gfx::ProgramDesc desc;
      desc.vertexGlsl = pass.program.vertexGlsl;
      desc.fragmentGlsl = pass.program.fragmentGlsl;
      desc.debugName = pass.program.debugName;
      for (auto& in : pass.program.inputs) {
        static const std::pair<const char*, gfx::DeclUsage> kUsages[] = {
            {"POSITION", gfx::DeclUsage::Position},     {"BLENDWEIGHT", gfx::DeclUsage::BlendWeight},
            {"BLENDINDICES", gfx::DeclUsage::BlendIndices}, {"NORMAL", gfx::DeclUsage::Normal},
            {"PSIZE", gfx::DeclUsage::PSize},           {"TEXCOORD", gfx::DeclUsage::TexCoord},
            {"TANGENT", gfx::DeclUsage::Tangent},       {"BINORMAL", gfx::DeclUsage::Binormal},
            {"TESSFACTOR", gfx::DeclUsage::TessFactor}, {"POSITIONT", gfx::DeclUsage::PositionT},
            {"COLOR", gfx::DeclUsage::Color},           {"FOG", gfx::DeclUsage::Fog},
            {"DEPTH", gfx::DeclUsage::Depth},           {"SAMPLE", gfx::DeclUsage::Sample}};
        gfx::ProgramDesc::Input input;
        input.location = in.location;
        input.usageIndex = in.usageIndex;
        bool known = false;
        for (auto& u : kUsages)
          if (in.usage == u.first) {
            input.usage = u.second;
            known = true;
          }
        // An input of another name is fed by nothing and reads (0, 0, 0, 1).
        if (!known) input.usage = gfx::DeclUsage::Sample, input.usageIndex = 15;
        desc.inputs.push_back(input);
      }
      std::string log;
      gfx::ProgramHandle h = device.CreateProgram(desc, &log);
      // The first failure is the one recorded. Linking goes on, and the null handle is pushed like
      // the others so that variant numbers stay right.
      if (!h && progs->unusable.back().empty()) {
        // Only this technique is lost.
        progs->unusable.back() = effect->fileName + ": error: cannot link " + desc.debugName + ": " + log;
        WarnLeftOut(effect->fileName, tech.name, progs->unusable.back());
      }
      progs->programs.back().back().push_back(h);
     }
    }
  }
  for (size_t t = 0; t < effect->techniques.size(); ++t)
    usable += effect->techniques[t].unavailable.empty() && progs->unusable[t].empty();
  // Returning null here releases `progs`, whose destructor gives back the programs that did link.
  if (usable == 0 && !effect->techniques.empty()) {
    for (auto& u : progs->unusable)
      if (!u.empty()) *errors += u + "\n";
    *errors += NoneUsable(effect->fileName, effect->techniques.size());
    return nullptr;
  }
  programs_[key] = progs;
  return progs;
}

// Empties the cache without touching what callers hold: effects and programs in use live on
// through their shared pointers.
void ProgramCache::Clear() {
  effects_.clear();
  sources_.clear();
  programs_.clear();
}

// Built at the first call and shared by the whole process. At exit it owns no device programs,
// only weak references to them.
ProgramCache& GlobalProgramCache() {
  static ProgramCache cache;
  return cache;
}

}  // namespace fx
