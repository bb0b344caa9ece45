// platform/fx/effect_compiler: glslang + SPIRV-Cross driver (see the header).
#include "platform/fx/effect_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <spirv_cross/spirv_glsl.hpp>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace fx {

// ---- uniform types ---------------------------------------------------------------------

int UniformType::Words() const {
  int one = 0;
  if (kind == ScalarKind::Struct) {
    for (auto& f : fields) one += f.type.Words();
  } else {
    one = rows * cols;
  }
  return one * std::max(arraySize, 1);
}

uint32_t UniformType::OffsetOfWord(int word) const {
  int count = std::max(arraySize, 1);
  int per = Words() / count;
  if (per <= 0) return 0;
  int element = word / per, w = word % per;
  uint32_t base = arraySize > 0 ? element * arrayStride : 0;
  if (kind == ScalarKind::Struct) {
    for (auto& f : fields) {
      int n = f.type.Words();
      if (w < n) return base + f.offset + f.type.OffsetOfWord(w);
      w -= n;
    }
    return base;
  }
  int r = w / cols, c = w % cols;
  if (rows == 1) return base + c * 4;
  // HLSL column-major packing stores each column contiguously, as Direct3D 9 constant
  // registers hold them; that is what makes mul(v, M) the CPU's row-vector product.
  return base + (columnsContiguous ? c * matrixStride + r * 4 : r * matrixStride + c * 4);
}

void SplitSemantic(const std::string& semantic, std::string* base, int* index) {
  size_t e = semantic.size();
  while (e > 0 && std::isdigit(static_cast<unsigned char>(semantic[e - 1]))) --e;
  base->clear();
  for (size_t k = 0; k < e; ++k) *base += static_cast<char>(std::toupper(static_cast<unsigned char>(semantic[k])));
  *index = e < semantic.size() ? std::atoi(semantic.c_str() + e) : 0;
}

std::map<std::string, int> AssignSamplerUnits(const EffectSource& source) {
  std::map<std::string, int> units;
  std::set<int> taken;
  for (auto& s : source.samplers)
    if (s.registerIndex >= 0 && s.type.compare(0, 7, "sampler") == 0) {
      units[s.name] = s.registerIndex;
      taken.insert(s.registerIndex);
    }
  int next = 0;
  for (auto& s : source.samplers) {
    if (units.count(s.name) || s.type.compare(0, 7, "sampler") != 0) continue;
    while (taken.count(next)) ++next;
    units[s.name] = next;
    taken.insert(next);
  }
  return units;
}

namespace {

void InitGlslang() {
  static bool done = [] {
    glslang::InitializeProcess();
    return true;
  }();
  (void)done;
}

// glslang's "ERROR: file:12: text" lines in the form the effect compiler reports.
std::string ConvertLog(const std::string& log, const std::string& fallbackFile) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    const std::string tag = "ERROR: ";
    if (line.compare(0, tag.size(), tag) != 0) continue;
    std::string rest = line.substr(tag.size());
    if (rest.find("compilation errors.") != std::string::npos || rest.find("No code generated") != std::string::npos)
      continue;
    // Find ":<line>:" after the file name (which may itself contain colons).
    size_t p = std::string::npos;
    for (size_t k = 0; k < rest.size(); ++k) {
      if (rest[k] != ':') continue;
      size_t d = k + 1;
      while (d < rest.size() && std::isdigit(static_cast<unsigned char>(rest[d]))) ++d;
      if (d > k + 1 && d < rest.size() && rest[d] == ':') {
        p = k;
        std::string file = rest.substr(0, k);
        if (file.empty() || file == "0") file = fallbackFile;
        std::string text = rest.substr(d + 1);
        while (!text.empty() && text[0] == ' ') text.erase(0, 1);
        out += file + "(" + rest.substr(k + 1, d - k - 1) + "): error: " + text + "\n";
        break;
      }
    }
    if (p == std::string::npos) out += fallbackFile + ": error: " + rest + "\n";
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Canonical(const std::string& semantic) {
  std::string base;
  int index = 0;
  SplitSemantic(semantic, &base, &index);
  return base + std::to_string(index);
}

ScalarKind KindOf(const spirv_cross::SPIRType& t) {
  switch (t.basetype) {
    case spirv_cross::SPIRType::Int: return ScalarKind::Int;
    case spirv_cross::SPIRType::UInt: return ScalarKind::UInt;
    case spirv_cross::SPIRType::Boolean: return ScalarKind::Bool;
    case spirv_cross::SPIRType::Struct: return ScalarKind::Struct;
    default: return ScalarKind::Float;
  }
}

void ReflectStruct(const spirv_cross::Compiler& comp, const spirv_cross::SPIRType& st,
                   std::vector<UniformField>* out);

UniformType ReflectMember(const spirv_cross::Compiler& comp, const spirv_cross::SPIRType& parent, uint32_t i) {
  const spirv_cross::SPIRType& mt = comp.get_type(parent.member_types[i]);
  UniformType u;
  u.kind = KindOf(mt);
  if (!mt.array.empty()) {
    int n = 1;
    for (uint32_t a : mt.array) n *= static_cast<int>(a);
    u.arraySize = n;
    u.arrayStride = comp.type_struct_member_array_stride(parent, i);
  }
  if (u.kind == ScalarKind::Struct) {
    ReflectStruct(comp, mt, &u.fields);
    return u;
  }
  if (mt.columns > 1) {
    // HLSL rows are SPIR-V columns; the HLSL column-major default shows as RowMajor.
    u.rows = static_cast<int>(mt.columns);
    u.cols = static_cast<int>(mt.vecsize);
    u.matrixStride = comp.type_struct_member_matrix_stride(parent, i);
    u.columnsContiguous = comp.has_member_decoration(parent.self, i, spv::DecorationRowMajor);
  } else {
    u.cols = static_cast<int>(mt.vecsize);
  }
  return u;
}

void ReflectStruct(const spirv_cross::Compiler& comp, const spirv_cross::SPIRType& st,
                   std::vector<UniformField>* out) {
  for (uint32_t i = 0; i < st.member_types.size(); ++i) {
    UniformField f;
    f.name = comp.get_member_name(st.self, i);
    f.offset = comp.type_struct_member_offset(st, i);
    f.type = ReflectMember(comp, st, i);
    out->push_back(std::move(f));
  }
}

std::string GlslType(spirv_cross::SPIRType::BaseType b, uint32_t n) {
  const char* scalar = b == spirv_cross::SPIRType::Int ? "int"
                       : b == spirv_cross::SPIRType::UInt ? "uint"
                       : b == spirv_cross::SPIRType::Boolean ? "bool" : "float";
  if (n == 1) return scalar;
  const char* prefix = b == spirv_cross::SPIRType::Int ? "ivec"
                       : b == spirv_cross::SPIRType::UInt ? "uvec"
                       : b == spirv_cross::SPIRType::Boolean ? "bvec" : "vec";
  return prefix + std::to_string(n);
}

// `T(value)` resized from n to the m components of T; missing ones are 0 (w = 1).
std::string Resize(const std::string& value, uint32_t n, const std::string& type, uint32_t m) {
  static const char* kSwz[] = {"", ".x", ".xy", ".xyz", ".xyzw"};
  if (m <= n) return type + "(" + value + (m < n ? kSwz[m] : "") + ")";
  std::string s = type + "(" + value;
  for (uint32_t k = n; k < m; ++k) s += k == 3 ? ", 1" : ", 0";
  return s + ")";
}

// Replaces the declaration line of `name` (an interface variable) with `replacement`.
void ReplaceDeclaration(std::string* glsl, const std::string& name, const std::string& replacement) {
  std::string key = " " + name + ";";
  size_t p = 0;
  while ((p = glsl->find(key, p)) != std::string::npos) {
    size_t ls = glsl->rfind('\n', p);
    ls = ls == std::string::npos ? 0 : ls + 1;
    size_t le = glsl->find('\n', p);
    std::string line = glsl->substr(ls, le - ls);
    if (line.find(" in ") != std::string::npos || line.compare(0, 3, "in ") == 0) {
      glsl->replace(ls, le - ls, replacement);
      return;
    }
    p += key.size();
  }
}

void InsertAfterVersion(std::string* glsl, const std::string& text) {
  size_t p = glsl->find('\n');
  glsl->insert(p == std::string::npos ? glsl->size() : p + 1, text);
}

// main() is the last function SPIRV-Cross writes, so its closing brace is the last one.
void InsertBeforeMainEnd(std::string* glsl, const std::string& text) {
  size_t p = glsl->rfind('}');
  if (p != std::string::npos) glsl->insert(p, text);
}

}  // namespace

// ---- compiler --------------------------------------------------------------------------

struct Compiler::Stage {
  std::vector<uint32_t> spirv;
  bool vertex = true;
};

Compiler::Compiler(const EffectSource& source) : source_(source), units_(AssignSamplerUnits(source)) {}
Compiler::~Compiler() = default;

bool Compiler::CompileStage(const ShaderBinding& binding, bool vertex, const Stage** out, std::string* errors) {
  std::string key = (vertex ? "vs|" : "ps|") + binding.entry;
  for (auto& a : binding.args) key += "|" + a;
  auto it = stages_.find(key);
  if (it != stages_.end()) {
    *out = it->second.get();
    return true;
  }
  std::string fallbackFile = binding.loc.file;
  if (binding.profile.size() < 2 || std::tolower(static_cast<unsigned char>(binding.profile[0])) != (vertex ? 'v' : 'p') ||
      std::tolower(static_cast<unsigned char>(binding.profile[1])) != 's') {
    *errors += FormatError(binding.loc, "profile '" + binding.profile + "' does not fit a " +
                                            (vertex ? "vertex" : "pixel") + " shader") + "\n";
    return false;
  }
  std::string hlsl = source_.hlsl, entry, err;
  if (vertex && binding.entry == kFixedVertexEntry) {
    // A pass without a vertex shader: fixed-function vertex processing without lighting,
    // the position through world x view x projection, colours and texture coordinates
    // passed on for the pixel shader to read by semantic.
    hlsl += "\nfloat4x4 " + std::string(kFixedWorldViewProj) + ";\n"
            "struct dp_FixedOut { float4 pos : POSITION; float4 c0 : COLOR0; float4 c1 : COLOR1;\n"
            "  float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3;\n"
            "  float4 t4 : TEXCOORD4; float4 t5 : TEXCOORD5; float4 t6 : TEXCOORD6; float4 t7 : TEXCOORD7; };\n"
            "dp_FixedOut " + std::string(kFixedVertexEntry) + "(float4 pos : POSITION, float4 c0 : COLOR0, float4 c1 : COLOR1,\n"
            "  float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, float4 t3 : TEXCOORD3,\n"
            "  float4 t4 : TEXCOORD4, float4 t5 : TEXCOORD5, float4 t6 : TEXCOORD6, float4 t7 : TEXCOORD7) {\n"
            "  dp_FixedOut o; o.pos = mul(pos, " + std::string(kFixedWorldViewProj) + ");\n"
            "  o.c0 = c0; o.c1 = c1; o.t0 = t0; o.t1 = t1; o.t2 = t2; o.t3 = t3; o.t4 = t4; o.t5 = t5; o.t6 = t6; o.t7 = t7;\n"
            "  return o; }\n";
    entry = kFixedVertexEntry;
  } else if (!PrepareEntryPoint(source_, binding, &hlsl, &entry, &err)) {
    *errors += err + "\n";
    return false;
  }
  InitGlslang();
  EShLanguage lang = vertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(lang);
  const char* text = hlsl.c_str();
  const char* name = fallbackFile.c_str();
  int length = static_cast<int>(hlsl.size());
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  shader.setEntryPoint(entry.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientOpenGL, 100);
  shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  const EShMessages messages =
      static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    *errors += ConvertLog(shader.getInfoLog(), fallbackFile);
    return false;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    *errors += ConvertLog(program.getInfoLog(), fallbackFile);
    return false;
  }
  auto stage = std::make_unique<Stage>();
  stage->vertex = vertex;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  options.validate = false;
  glslang::GlslangToSpv(*program.getIntermediate(lang), stage->spirv, &options);
  *out = stage.get();
  stages_[key] = std::move(stage);
  return true;
}

bool Compiler::CompilePass(const PassDecl& pass, CompiledProgram* out, std::string* errors) {
  *out = CompiledProgram();
  out->debugName = pass.loc.file + ":" + pass.name;
  if (!pass.pixelShader.present) {
    *errors += FormatError(pass.loc, "a pass needs a pixel shader") + "\n";
    return false;
  }
  ShaderBinding vertexShader = pass.vertexShader;
  if (!vertexShader.present) {
    vertexShader.present = true;
    vertexShader.profile = "vs_3_0";
    vertexShader.entry = kFixedVertexEntry;
    vertexShader.args.clear();
    vertexShader.loc = pass.loc;
  }
  const Stage* vs = nullptr;
  const Stage* ps = nullptr;
  std::string target0;
  uint32_t target0Size = 0;
  std::vector<std::pair<std::string, std::string>> psReplace;  // input name -> its new declaration
  bool ok = CompileStage(vertexShader, true, &vs, errors);
  ok = CompileStage(pass.pixelShader, false, &ps, errors) && ok;
  if (!ok) return false;

  try {
    spirv_cross::CompilerGLSL vc(vs->spirv), pc(ps->spirv);
    spirv_cross::CompilerGLSL::Options opt = vc.get_common_options();
    opt.version = 450;
    opt.es = false;
    opt.vulkan_semantics = false;
    opt.enable_420pack_extension = true;
    vc.set_common_options(opt);
    pc.set_common_options(opt);

    // Vertex inputs: one location each, matched to the declaration by semantic.
    auto vres = vc.get_shader_resources();
    int loc = 0;
    for (auto& r : vres.stage_inputs) {
      VertexInput in;
      in.location = loc++;
      SplitSemantic(vc.get_decoration_string(r.id, spv::DecorationUserSemantic), &in.usage, &in.usageIndex);
      if (in.usage == "SV_POSITION") in.usage = "POSITION";
      vc.set_decoration(r.id, spv::DecorationLocation, in.location);
      out->inputs.push_back(in);
    }
    // Vertex outputs: POSITION and PSIZE are built-ins, the rest are varyings by semantic.
    struct Varying {
      int location;
      uint32_t vecsize;
      spirv_cross::SPIRType::BaseType base;
    };
    std::map<std::string, Varying> varyings;
    loc = 0;
    for (auto& r : vres.stage_outputs) {
      std::string sem = Upper(vc.get_decoration_string(r.id, spv::DecorationUserSemantic));
      std::string c = Canonical(sem);
      if (c == "POSITION0") {
        vc.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInPosition);
        continue;
      }
      if (c == "PSIZE0") {
        vc.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInPointSize);
        continue;
      }
      const spirv_cross::SPIRType& t = vc.get_type(r.type_id);
      varyings[c] = {loc, t.vecsize, t.basetype};
      vc.set_decoration(r.id, spv::DecorationLocation, loc);
      vc.set_name(r.id, "dp_var_" + std::to_string(loc));
      ++loc;
    }

    // Pixel inputs: matched to the vertex outputs, or derived from built-ins.
    auto pres = pc.get_shader_resources();
    int extra = 0;
    for (auto& r : pres.stage_inputs) {
      std::string sem = Upper(pc.get_decoration_string(r.id, spv::DecorationUserSemantic));
      std::string c = Canonical(sem);
      const spirv_cross::SPIRType& t = pc.get_type(r.type_id);
      std::string name = "dp_in_" + std::to_string(extra++);
      pc.set_name(r.id, name);
      std::string type = GlslType(t.basetype, t.vecsize);
      if (c == "VPOS0") {
        // Direct3D 9 pixel positions are integers at pixel centres.
        psReplace.push_back({name, "#define " + name + " " +
                                       Resize("(gl_FragCoord.xy - vec2(0.5))", 2, type, t.vecsize)});
        continue;
      }
      if (c == "VFACE0") {
        psReplace.push_back({name, "#define " + name + " " + type + "(gl_FrontFacing ? 1.0 : -1.0)"});
        continue;
      }
      auto v = varyings.find(c);
      if (v == varyings.end()) {
        // A position the vertex stage wrote reads as the window position; anything the
        // vertex stage does not write reads as zero.
        std::string value = c == "POSITION0" ? Resize("gl_FragCoord", 4, type, t.vecsize)
                                             : Resize("0", 1, type, t.vecsize);
        psReplace.push_back({name, "#define " + name + " " + value});
        continue;
      }
      pc.set_decoration(r.id, spv::DecorationLocation, v->second.location);
      if (v->second.vecsize != t.vecsize || v->second.base != t.basetype) {
        // Direct3D 9 lets a pixel shader read fewer (or other) components than written.
        std::string full = name + "_v";
        std::string vtype = GlslType(v->second.base, v->second.vecsize);
        bool flat = v->second.base != spirv_cross::SPIRType::Float;
        psReplace.push_back({name, "layout(location = " + std::to_string(v->second.location) + ") " +
                                       (flat ? "flat " : "") + "in " + vtype + " " + full + ";\n#define " + name +
                                       " " + Resize(full, v->second.vecsize, type, t.vecsize)});
      }
    }
    // Pixel outputs: COLORn (or SV_Targetn) to target n, DEPTH to the depth value.
    for (auto& r : pres.stage_outputs) {
      std::string sem = Upper(pc.get_decoration_string(r.id, spv::DecorationUserSemantic));
      std::string base;
      int index = 0;
      SplitSemantic(sem, &base, &index);
      if (base == "DEPTH" || base == "SV_DEPTH") {
        pc.set_decoration(r.id, spv::DecorationBuiltIn, spv::BuiltInFragDepth);
        continue;
      }
      if (base != "COLOR" && base != "SV_TARGET") {
        if (sem.empty()) index = static_cast<int>(pc.get_decoration(r.id, spv::DecorationLocation));
        else {
          *errors += FormatError(pass.pixelShader.loc, "pixel shader output semantic '" + sem + "' is not a colour or depth") + "\n";
          return false;
        }
      }
      pc.set_decoration(r.id, spv::DecorationLocation, index);
      std::string name = "dp_target" + std::to_string(index);
      pc.set_name(r.id, name);
      if (index == 0) {
        target0 = name;
        target0Size = pc.get_type(r.type_id).vecsize;
      }
    }

    // Globals: binding 0 for the vertex stage, 1 for the pixel stage; distinct block names
    // so the two stages' blocks do not have to agree.
    for (int s = 0; s < 2; ++s) {
      spirv_cross::CompilerGLSL& comp = s == 0 ? vc : pc;
      auto res = s == 0 ? vres : pres;
      UniformLayout* layout = s == 0 ? &out->vertexUniforms : &out->fragmentUniforms;
      int extraBinding = 2;
      for (auto& r : res.uniform_buffers) {
        const spirv_cross::SPIRType& bt = comp.get_type(r.base_type_id);
        std::string blockName = comp.get_name(r.base_type_id);
        bool global = blockName.empty() || blockName == "$Global" || blockName == "_Global";
        if (!global || !layout->fields.empty()) {
          comp.set_decoration(r.id, spv::DecorationBinding, extraBinding++);  // not filled
          continue;
        }
        comp.set_decoration(r.id, spv::DecorationBinding, s);
        comp.set_name(r.base_type_id, s == 0 ? "dp_GlobalsVS" : "dp_GlobalsPS");
        comp.set_name(r.id, s == 0 ? "dp_gvs" : "dp_gps");
        layout->size = static_cast<uint32_t>(comp.get_declared_struct_size(bt));
        ReflectStruct(comp, bt, &layout->fields);
      }
    }

    // Samplers: Direct3D 9 samplers on their units; shader-model-4 texture/sampler pairs
    // combined, on the texture's register or the next free unit.
    std::set<int> used;
    for (auto& kv : units_) used.insert(kv.second);
    std::map<std::string, int> pairUnits;
    auto addUnit = [&](int unit, const std::string& sampler, const std::string& texture) {
      for (auto& u : out->samplers)
        if (u.unit == unit) return;
      out->samplers.push_back({unit, sampler, texture});
    };
    for (int s = 0; s < 2; ++s) {
      spirv_cross::CompilerGLSL& comp = s == 0 ? vc : pc;
      // Every sampler gets its unit; only those the stage reads are bound by a pass.
      auto active = comp.get_active_interface_variables();
      for (auto& r : (s == 0 ? vres : pres).sampled_images) {
        std::string n = comp.get_name(r.id);
        auto it = units_.find(n);
        int unit = it != units_.end() ? it->second : 0;
        comp.set_decoration(r.id, spv::DecorationBinding, unit);
        if (active.count(r.id)) addUnit(unit, n, "");
      }
      comp.build_combined_image_samplers();
      for (auto& c : comp.get_combined_image_samplers()) {
        std::string image = comp.get_name(c.image_id), sampler = comp.get_name(c.sampler_id);
        std::string key = image + "|" + sampler;
        auto it = pairUnits.find(key);
        int unit;
        if (it != pairUnits.end()) {
          unit = it->second;
        } else {
          unit = -1;
          for (auto& t : source_.textures)
            if (t.name == image && t.registerIndex >= 0 && !used.count(t.registerIndex)) unit = t.registerIndex;
          if (unit < 0) {
            unit = 0;
            while (used.count(unit)) ++unit;
          }
          used.insert(unit);
          pairUnits[key] = unit;
        }
        comp.set_decoration(c.combined_id, spv::DecorationBinding, unit);
        comp.set_name(c.combined_id, "dp_tex_" + std::to_string(unit));
        addUnit(unit, sampler, image);
      }
    }
    std::sort(out->samplers.begin(), out->samplers.end(),
              [](const SamplerUnit& a, const SamplerUnit& b) { return a.unit < b.unit; });

    out->vertexGlsl = vc.compile();
    out->fragmentGlsl = pc.compile();
  } catch (const std::exception& e) {
    *errors += FormatError(pass.loc, std::string("cannot translate the pass: ") + e.what()) + "\n";
    return false;
  }

  InsertAfterVersion(&out->vertexGlsl, "uniform vec2 dp_PixelOffset;\n");
  InsertBeforeMainEnd(&out->vertexGlsl, "    gl_Position.xy += dp_PixelOffset * gl_Position.w;\n");
  if (!target0.empty()) {
    // The fixed-function alpha test still applies behind a pixel shader.
    InsertAfterVersion(&out->fragmentGlsl,
                       "uniform vec2 dp_AlphaTest;\n"
                       "bool dp_AlphaPasses(float alpha) {\n"
                       "    // The reference is 0..255: compare the alpha as the target's byte.\n"
                       "    int f = int(dp_AlphaTest.x); float r = dp_AlphaTest.y;\n"
                       "    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);\n"
                       "    return f == 0 || f == 8 || (f == 2 && a < r) || (f == 3 && a == r) ||\n"
                       "           (f == 4 && a <= r) || (f == 5 && a > r) || (f == 6 && a != r) || (f == 7 && a >= r);\n"
                       "}\n");
    std::string alpha = target0Size >= 4 ? target0 + ".w" : "1.0";
    InsertBeforeMainEnd(&out->fragmentGlsl, "    if (!dp_AlphaPasses(" + alpha + ")) discard;\n");
  }
  for (auto& r : psReplace) ReplaceDeclaration(&out->fragmentGlsl, r.first, r.second);
  return true;
}

}  // namespace fx
