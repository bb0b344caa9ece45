// platform/fx/program_cache: building and sharing compiled effects (see the header).
#include "platform/fx/program_cache.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/os/debug.h"
#include "platform/os/path_resolver.h"

namespace fx {

namespace {

// #include "x.h" is read relative to the directory of the file that includes it.
class FileIncluder : public glslang::TShader::Includer {
 public:
  IncludeResult* includeLocal(const char* header, const char* includer, size_t) override {
    std::string dir = includer ? includer : "";
    size_t slash = dir.find_last_of("/\\");  // the includer may be named the Windows way
    dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
    std::string path = header[0] == '/' ? std::string(header) : dir + header;
    std::ifstream f(os::ResolveDataPath(path), std::ios::binary);
    if (!f) return nullptr;
    std::stringstream ss;
    ss << f.rdbuf();
    auto* body = new std::string(ss.str());
    return new IncludeResult(path, body->data(), body->size(), body);
  }
  IncludeResult* includeSystem(const char* header, const char* includer, size_t depth) override {
    return includeLocal(header, includer, depth);
  }
  void releaseInclude(IncludeResult* r) override {
    if (!r) return;
    delete static_cast<std::string*>(r->userData);
    delete r;
  }
};

}  // namespace

DevicePrograms::~DevicePrograms() {
  for (auto& tech : programs)
    for (auto p : tech)
      if (p) device->DestroyProgram(p);
}

bool Preprocess(const std::string& text, const std::string& fileName, std::string* out, std::string* errors) {
  static bool init = [] {
    glslang::InitializeProcess();
    return true;
  }();
  (void)init;
  glslang::TShader shader(EShLangFragment);
  const char* s = text.c_str();
  const char* n = fileName.c_str();
  int len = static_cast<int>(text.size());
  shader.setStringsWithLengthsAndNames(&s, &len, &n, 1);
  shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientOpenGL, 100);
  FileIncluder includer;
  if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false,
                         static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible), out, includer)) {
    std::string log = shader.getInfoLog();
    // Reuse the compiler's message conversion through a tiny pass: same "ERROR: f:l: m" form.
    std::istringstream in(log);
    std::string line;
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

std::shared_ptr<const CompiledEffect> BuildEffect(const std::string& preprocessed, const std::string& fileName,
                                                  std::string* errors) {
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
  Compiler compiler(source);
  bool ok = true;
  for (auto& tech : source.techniques) {
    TechniqueInfo ti;
    ti.name = tech.name;
    for (auto& pass : tech.passes) {
      PassInfo pi;
      if (!compiler.CompilePass(pass, &pi.program, errors)) {
        ok = false;
        continue;
      }
      // Parameters: every global of every stage, first sighting decides the type.
      for (int s = 0; s < 2; ++s) {
        const UniformLayout& layout = s == 0 ? pi.program.vertexUniforms : pi.program.fragmentUniforms;
        auto& fields = s == 0 ? pi.vertexFields : pi.fragmentFields;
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
              for (size_t k = 0; k < decl.initialValues.size() && k < p.initial.size(); ++k) {
                double v = decl.initialValues[k];
                if (field.type.kind == ScalarKind::Float) {
                  float fv = static_cast<float>(v);
                  std::memcpy(&p.initial[k], &fv, 4);
                } else {
                  p.initial[k] = p.isBool ? (v != 0 ? 1u : 0u) : static_cast<uint32_t>(static_cast<int32_t>(v));
                }
              }
            }
            fx->paramIndex[p.name] = index;
            fx->params.push_back(std::move(p));
          } else {
            index = it->second;
          }
          fields.push_back({static_cast<int>(f), index});
        }
      }
      // Texture units and what feeds them.
      for (auto& su : pi.program.samplers) {
        PassUnit u;
        u.unit = su.unit;
        for (auto& sd : source.samplers) {
          if (sd.name != su.sampler) continue;
          std::string tex = su.texture.empty() ? sd.texture : su.texture;
          auto t = fx->textureIndex.find(tex);
          if (t != fx->textureIndex.end()) u.textureSlot = t->second;
          for (auto& st : sd.states) {
            ResolvedState rs;
            if (ResolveState(st, true, &rs)) u.states.push_back(rs);
            else os::DebugPrintf("%s(%d): sampler state '%s' ignored\n", st.loc.file.c_str(), st.loc.line, st.name.c_str());
          }
        }
        if (u.textureSlot < 0 && !su.texture.empty()) {
          auto t = fx->textureIndex.find(su.texture);
          if (t != fx->textureIndex.end()) u.textureSlot = t->second;
        }
        pi.units.push_back(std::move(u));
      }
      for (auto& st : pass.states) {
        ResolvedState rs;
        if (ResolveState(st, false, &rs) && (rs.target == StateTarget::Render || rs.stage >= 0))
          pi.states.push_back(rs);
        else
          os::DebugPrintf("%s(%d): pass state '%s' ignored\n", st.loc.file.c_str(), st.loc.line, st.name.c_str());
      }
      ti.passes.push_back(std::move(pi));
    }
    fx->techniques.push_back(std::move(ti));
  }
  if (!ok) return nullptr;
  return fx;
}

std::shared_ptr<const CompiledEffect> ProgramCache::GetEffect(const std::string& text, const std::string& fileName,
                                                              std::string* errors) {
  std::string pre;
  if (!Preprocess(text, fileName, &pre, errors)) return nullptr;
  auto key = std::make_pair(fileName, pre);
  auto it = effects_.find(key);
  if (it != effects_.end()) return it->second;
  ++compiles;
  auto fx = BuildEffect(pre, fileName, errors);
  if (fx) effects_[key] = fx;
  return fx;
}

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
  bool ok = true;
  for (auto& tech : effect->techniques) {
    progs->programs.emplace_back();
    for (auto& pass : tech.passes) {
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
      if (!h) {
        ok = false;
        *errors += effect->fileName + ": error: cannot link " + desc.debugName + ": " + log + "\n";
      }
      progs->programs.back().push_back(h);
    }
  }
  if (!ok) return nullptr;
  programs_[key] = progs;
  return progs;
}

void ProgramCache::Clear() {
  effects_.clear();
  programs_.clear();
}

ProgramCache& GlobalProgramCache() {
  static ProgramCache cache;
  return cache;
}

}  // namespace fx
