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
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/fx/asm_shader.h"
#include "platform/fx/isolated_call.h"
#include "platform/fx/shader_profile.h"
#include "platform/gfx/types.h"
#include "platform/os/path_resolver.h"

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

void InitGlslang() {
  static bool done = [] {
    glslang::InitializeProcess();
    return true;
  }();
  (void)done;
}

namespace {

// Line `number` (from 1) of a file as the author wrote it; empty when it cannot be read.
std::string SourceLine(const std::string& file, int number) {
  std::ifstream in(os::ResolveDataPath(file), std::ios::binary);
  std::string line;
  for (int n = 1; n <= number && std::getline(in, line); ++n)
    if (n == number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
  return {};
}

// glslang's "ERROR: file:12: text" lines in the form the effect compiler reports. Its parse
// errors are terse ("'expression' : Expected"); the line it adds with the column, and the
// author's source line under the messages about it, say where.
std::string ConvertLog(const std::string& log, const std::string& fallbackFile) {
  std::istringstream in(log);
  std::string line, out;
  // The source line goes under the last of the messages about it that come in a row.
  std::set<std::pair<std::string, int>> quoted;
  std::pair<std::string, int> pending;
  auto flush = [&] {
    if (pending.first.empty() || !quoted.insert(pending).second) return;
    const std::string text = SourceLine(pending.first, pending.second);
    if (!text.empty()) out += "    " + text + "\n";
  };
  auto quote = [&](const std::string& file, int number) {
    if (pending != std::make_pair(file, number)) flush();
    pending = {file, number};
  };
  auto add = [&](const std::string& message) {
    if (!pending.first.empty()) flush();
    pending = {};
    out += message;
  };
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    const std::string tag = "ERROR: ";
    if (line.compare(0, tag.size(), tag) != 0) {
      // "file(12): error at column 28, HLSL parsing failed."
      const size_t at = line.find("): error at column ");
      const size_t open = at == std::string::npos ? std::string::npos : line.rfind('(', at);
      if (open != std::string::npos && open > 0) {
        quote(line.substr(0, open), std::atoi(line.c_str() + open + 1));
        out += line + "\n";
      }
      continue;
    }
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
        quote(file, std::atoi(rest.c_str() + k + 1));
        out += file + "(" + rest.substr(k + 1, d - k - 1) + "): error: " + text + "\n";
        break;
      }
    }
    if (p == std::string::npos) add(fallbackFile + ": error: " + rest + "\n");
  }
  flush();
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
  std::string key = " " + name + ";", array = " " + name + "[";
  size_t p = 0;
  while ((p = std::min(glsl->find(key, p), glsl->find(array, p))) != std::string::npos) {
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

Compiler::Compiler(const EffectSource& source, bool isolate)
    : source_(source), isolate_(isolate), units_(AssignSamplerUnits(source)) {}
Compiler::~Compiler() = default;

namespace {

// A pass without a vertex shader: fixed-function vertex processing without lighting, the
// position through world x view x projection, colours and texture coordinates passed on
// for the pixel shader to read by semantic.
std::string FixedVertexHlsl() {
  return "\nfloat4x4 " + std::string(kFixedWorldViewProj) + ";\n"
         "struct dp_FixedOut { float4 pos : POSITION; float4 c0 : COLOR0; float4 c1 : COLOR1;\n"
         "  float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3;\n"
         "  float4 t4 : TEXCOORD4; float4 t5 : TEXCOORD5; float4 t6 : TEXCOORD6; float4 t7 : TEXCOORD7; };\n"
         "dp_FixedOut " + std::string(kFixedVertexEntry) + "(float4 pos : POSITION, float4 c0 : COLOR0, float4 c1 : COLOR1,\n"
         "  float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, float4 t3 : TEXCOORD3,\n"
         "  float4 t4 : TEXCOORD4, float4 t5 : TEXCOORD5, float4 t6 : TEXCOORD6, float4 t7 : TEXCOORD7) {\n"
         "  dp_FixedOut o; o.pos = mul(pos, " + std::string(kFixedWorldViewProj) + ");\n"
         "  o.c0 = c0; o.c1 = c1; o.t0 = t0; o.t1 = t1; o.t2 = t2; o.t3 = t3; o.t4 = t4; o.t5 = t5; o.t6 = t6; o.t7 = t7;\n"
         "  return o; }\n";
}

// A pass with a vertex shader and no pixel shader: the eight fixed-function texture stages
// combine the vertex shader's colours with the textures bound on the device, by the stage
// states the effect copies from the device before each draw (Effect::SyncFixedState). Each
// stage reads the coordinate set its TexCoordIndex names and writes CURRENT or TEMP
// (ResultArg). An unbound stage samples as opaque white, as on the device's own program.
std::string FixedPixelHlsl() {
  std::string stages;
  for (int n = 0; n < 8; ++n) {
    const std::string i = std::to_string(n);
    stages += "  if (!done) { done = " + std::string(kFixedStageColor) + "[" + i + "].x == 1;\n"
              "    if (!done) dp_FixedStage(" + i + ", tex2D(dp_FixedTex" + i + ", dp_FixedCoord(" + i +
              ", tc).xy), cur, temp, diff, spec); }\n";
  }
  return std::string("\nfloat4 ") + kFixedStageColor + "[8];\n"  // op, arg1, arg2, texture bound
         "float4 " + kFixedStageAlpha + "[8];\n"                   // op, arg1, arg2, coordinate set
         "float4 " + kFixedStageMore + "[8];\n"                    // result, colour arg0, alpha arg0
         "float4 " + kFixedTFactor + ";\n"
         "sampler2D dp_FixedTex0 : register(s0); sampler2D dp_FixedTex1 : register(s1);\n"
         "sampler2D dp_FixedTex2 : register(s2); sampler2D dp_FixedTex3 : register(s3);\n"
         "sampler2D dp_FixedTex4 : register(s4); sampler2D dp_FixedTex5 : register(s5);\n"
         "sampler2D dp_FixedTex6 : register(s6); sampler2D dp_FixedTex7 : register(s7);\n"
         "float4 dp_FixedCoord(int n, float4 tc[8]) {\n"
         "  int set = ((int)" + kFixedStageAlpha + "[n].w) & 7;\n"
         "  float4 c = tc[0];\n"
         "  [unroll] for (int k = 1; k < 8; ++k) if (set == k) c = tc[k];\n"
         "  return c; }\n"
         "float4 dp_FixedArg(float a, float4 tex, float4 cur, float4 temp, float4 diff, float4 spec) {\n"
         "  int ai = (int)a; int src = ai & 15;\n"
         "  float4 v = src == 1 ? cur : src == 2 ? tex : src == 3 ? " + kFixedTFactor + " : src == 4 ? spec : src == 5 ? temp : diff;\n"
         "  if ((ai & 32) != 0) v = v.aaaa;\n"
         "  if ((ai & 16) != 0) v = 1 - v;\n"
         "  return v; }\n"
         "float4 dp_FixedOp(float4 s, float a0, float4 tex, float4 cur, float4 temp, float4 diff, float4 spec) {\n"
         "  float4 a1 = dp_FixedArg(s.y, tex, cur, temp, diff, spec), a2 = dp_FixedArg(s.z, tex, cur, temp, diff, spec);\n"
         "  int op = (int)s.x;\n"
         // The third argument only for the two operations that read it (a software
         // rasteriser pays for every argument's selects at every pixel).
         "  if (op == 25 || op == 26) {\n"
         "    float4 x0 = dp_FixedArg(a0, tex, cur, temp, diff, spec);\n"
         "    return op == 25 ? a1 + a2 * x0 : lerp(a2, a1, x0); }\n"
         "  if (op == 2) return a1;\n"
         "  if (op == 3) return a2;\n"
         "  if (op == 4) return a1 * a2;\n"
         "  if (op == 5) return a1 * a2 * 2;\n"
         "  if (op == 6) return a1 * a2 * 4;\n"
         "  if (op == 7) return a1 + a2;\n"
         "  if (op == 8) return a1 + a2 - 0.5;\n"
         "  if (op == 9) return (a1 + a2 - 0.5) * 2;\n"
         "  if (op == 10) return a1 - a2;\n"
         "  if (op == 11) return a1 + a2 - a1 * a2;\n"
         "  if (op == 12) return lerp(a2, a1, diff.a);\n"
         "  if (op == 13) return lerp(a2, a1, tex.a);\n"
         "  if (op == 14) return lerp(a2, a1, " + kFixedTFactor + ".a);\n"
         "  if (op == 15) return a1 + a2 * (1 - tex.a);\n"
         "  if (op == 16) return lerp(a2, a1, cur.a);\n"
         "  if (op == 24) return saturate(4 * dot(a1.rgb - 0.5, a2.rgb - 0.5)).xxxx;\n"
         "  return cur; }\n"
         "void dp_FixedStage(int n, float4 tex, inout float4 cur, inout float4 temp, float4 diff, float4 spec) {\n"
         "  float4 c = " + kFixedStageColor + "[n], a = " + kFixedStageAlpha + "[n], m = " + kFixedStageMore + "[n];\n"
         "  if (c.w == 0) tex = 1;\n"
         "  float4 r;\n"
         "  r.rgb = dp_FixedOp(c, m.y, tex, cur, temp, diff, spec).rgb;\n"
         "  r.a = a.x == 1 ? cur.a : dp_FixedOp(a, m.z, tex, cur, temp, diff, spec).a;\n"
         "  if ((int)m.x == 5) temp = saturate(r); else cur = saturate(r); }\n"
         "float4 " + kFixedPixelEntry + "(float4 diff : COLOR0, float4 spec : COLOR1, float4 t0 : TEXCOORD0,\n"
         "    float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2, float4 t3 : TEXCOORD3, float4 t4 : TEXCOORD4,\n"
         "    float4 t5 : TEXCOORD5, float4 t6 : TEXCOORD6, float4 t7 : TEXCOORD7) : COLOR0 {\n"
         "  float4 tc[8] = { t0, t1, t2, t3, t4, t5, t6, t7 };\n"
         "  float4 cur = diff, temp = 0;\n"
         "  bool done = false;\n" + stages +
         "  return cur; }\n";
}

// glslang turns one prepared HLSL text into SPIR-V; the log is already in our message form.
bool HlslToSpirv(const std::string& hlsl, const std::string& entry, bool vertex, const std::string& fileName,
                 std::vector<uint32_t>* spirv, std::string* log) {
  InitGlslang();
  EShLanguage lang = vertex ? EShLangVertex : EShLangFragment;
  glslang::TShader shader(lang);
  const char* text = hlsl.c_str();
  const char* name = fileName.c_str();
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
    *log = ConvertLog(shader.getInfoLog(), fileName);
    return false;
  }
  // A construct the HLSL front end only half understands is reported as missing
  // functionality while it goes on with a placeholder: such a program is not taken.
  {
    std::istringstream in(shader.getInfoLog());
    std::string line, refused;
    while (std::getline(in, line))
      if (line.find("Missing functionality") != std::string::npos) {
        size_t tag = line.find(": ");
        bool tagged = tag != std::string::npos && line.compare(0, tag, "WARNING") == 0;
        refused += "ERROR: " + (tagged ? line.substr(tag + 2) : line) + "\n";
      }
    if (!refused.empty()) {
      *log = ConvertLog(refused, fileName);
      return false;
    }
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    *log = ConvertLog(program.getInfoLog(), fileName);
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  options.validate = false;
  glslang::GlslangToSpv(*program.getIntermediate(lang), *spirv, &options);
  return true;
}

void PutU32(std::string* out, uint32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }
bool GetU32(const std::string& in, size_t* at, uint32_t* v) {
  if (*at + 4 > in.size()) return false;
  std::memcpy(v, in.data() + *at, 4);
  *at += 4;
  return true;
}

}  // namespace

std::string Compiler::StageKey(const ShaderBinding& binding, bool vertex) {
  std::string key = (vertex ? "vs|" : "ps|") + binding.entry;
  for (auto& a : binding.args) key += "|" + a;
  if (!binding.asmText.empty()) {
    key += "|" + binding.asmText;
    for (auto& c : binding.asmConstants) key += "|" + std::to_string(c.reg) + "=" + c.parameter;
  }
  return key;
}

bool Compiler::PrepareStage(const ShaderBinding& binding, bool vertex, std::string* errors) {
  std::string key = StageKey(binding, vertex);
  if (stages_.count(key) || pending_.count(key) || failed_.count(key)) return true;
  const std::string& pr = binding.profile;
  const ProfileStage stage = ReadShaderProfile(pr).stage;
  if (stage == ProfileStage::kNone) {
    // Macros are expanded by now: a name left here is one nobody defined (often one only
    // the host application defines).
    std::string e = FormatError(binding.loc, "'" + pr + "' is not a shader profile: it is an undefined macro "
                                                 "(not defined in the file nor in the host's define list)") + "\n";
    failed_[key] = e;
    *errors += e;
    return false;
  }
  if (stage != (vertex ? ProfileStage::kVertex : ProfileStage::kPixel)) {
    std::string e = FormatError(binding.loc, "profile '" + binding.profile + "' does not fit a " +
                                                 (vertex ? "vertex" : "pixel") + " shader") + "\n";
    failed_[key] = e;
    *errors += e;
    return false;
  }
  Pending job;
  job.vertex = vertex;
  job.fileName = binding.loc.file;
  job.hlsl = source_.hlsl;
  std::string err;
  if (vertex && binding.entry == kFixedVertexEntry) {
    job.hlsl += FixedVertexHlsl();
    job.entry = kFixedVertexEntry;
  } else if (!vertex && binding.entry == kFixedPixelEntry) {
    job.hlsl += FixedPixelHlsl();
    job.entry = kFixedPixelEntry;
  } else if (!binding.asmText.empty()) {
    if (!TranslateAsm(binding, source_, &job.hlsl, &job.entry, &err)) {
      failed_[key] = err + "\n";
      *errors += err + "\n";
      return false;
    }
  } else if (!PrepareEntryPoint(source_, binding, &job.hlsl, &job.entry, &err)) {
    failed_[key] = err + "\n";
    *errors += err + "\n";
    return false;
  }
  pending_[key] = std::move(job);
  return true;
}

bool Compiler::CompilePending(std::string* errors) {
  if (pending_.empty()) return true;
  std::vector<std::pair<std::string, Pending*>> jobs;
  for (auto& kv : pending_) jobs.push_back({kv.first, &kv.second});
  // Every queued entry point in one child process: a fault of the compiler library ends
  // the child, not the player. The reply is, per job: ok, log, SPIR-V words.
  auto runBatch = [&](size_t b, size_t e) {
    return RunIsolated(
        [&jobs, b, e] {
          std::string reply;
          for (size_t k = b; k < e; ++k) {
            const Pending& j = *jobs[k].second;
            std::vector<uint32_t> spirv;
            std::string log;
            bool ok = HlslToSpirv(j.hlsl, j.entry, j.vertex, j.fileName, &spirv, &log);
            PutU32(&reply, ok ? 1u : 0u);
            PutU32(&reply, static_cast<uint32_t>(log.size()));
            reply += log;
            PutU32(&reply, static_cast<uint32_t>(spirv.size()));
            reply.append(reinterpret_cast<const char*>(spirv.data()), spirv.size() * 4);
          }
          return reply;
        },
        kCompileTimeoutMs, isolate_);
  };
  auto take = [&](size_t b, size_t e, const std::string& reply) {
    size_t at = 0;
    for (size_t k = b; k < e; ++k) {
      uint32_t ok = 0, logSize = 0, words = 0;
      std::string log;
      if (!GetU32(reply, &at, &ok) || !GetU32(reply, &at, &logSize) || at + logSize > reply.size()) return false;
      log = reply.substr(at, logSize);
      at += logSize;
      if (!GetU32(reply, &at, &words) || at + size_t(words) * 4 > reply.size()) return false;
      if (ok) {
        auto stage = std::make_unique<Stage>();
        stage->vertex = jobs[k].second->vertex;
        stage->spirv.resize(words);
        std::memcpy(stage->spirv.data(), reply.data() + at, size_t(words) * 4);
        stages_[jobs[k].first] = std::move(stage);
      } else {
        failed_[jobs[k].first] = log.empty() ? jobs[k].second->fileName + ": error: compiling '" +
                                                   jobs[k].second->entry + "' failed\n"
                                             : log;
      }
      at += size_t(words) * 4;
    }
    return true;
  };
  IsolatedResult all = runBatch(0, jobs.size());
  bool ok = true;
  if (all.status == IsolatedStatus::Ok && take(0, jobs.size(), all.output)) {
    // done
  } else if (all.status == IsolatedStatus::TimedOut) {
    std::string e = jobs[0].second->fileName + ": error: compiling the shaders took too long and was " + all.reason + "\n";
    for (auto& j : jobs) failed_[j.first] = e;
    *errors += e;
    ok = false;
  } else {
    // Find the entry point the compiler falls over, one child each, so the message names it.
    for (size_t k = 0; k < jobs.size(); ++k) {
      IsolatedResult one = runBatch(k, k + 1);
      if (one.status != IsolatedStatus::Ok || !take(k, k + 1, one.output)) {
        // Entry points of our own making (dp_*) mean nothing to the author: name the file only.
        const std::string& entry = jobs[k].second->entry;
        std::string e = jobs[k].second->fileName + ": error: the HLSL compiler " +
                        (one.status == IsolatedStatus::TimedOut ? "was " : "failed, ") + one.reason +
                        (entry.compare(0, 3, "dp_") == 0 ? std::string(" on this file")
                                                         : ", compiling entry point '" + entry + "'") + "\n";
        failed_[jobs[k].first] = e;
        *errors += e;
        ok = false;
      }
    }
  }
  pending_.clear();
  return ok;
}

bool Compiler::CompileStage(const ShaderBinding& binding, bool vertex, const Stage** out, std::string* errors) {
  std::string key = StageKey(binding, vertex);
  if (!PrepareStage(binding, vertex, errors)) return false;
  if (pending_.count(key)) CompilePending(errors);
  auto it = stages_.find(key);
  if (it != stages_.end()) {
    *out = it->second.get();
    return true;
  }
  auto f = failed_.find(key);
  if (f != failed_.end() && errors->find(f->second) == std::string::npos) *errors += f->second;
  return false;
}

bool Compiler::Prepare(const ShaderBinding& vertexShader, const ShaderBinding& pixelShader, const SourceLoc& loc,
                       std::string* errors) {
  ShaderBinding vs, ps;
  if (!Effective(vertexShader, pixelShader, loc, &vs, &ps)) return true;  // neither shader
  bool ok = PrepareStage(vs, true, errors);
  return PrepareStage(ps, false, errors) && ok;
}

bool Compiler::Effective(const ShaderBinding& vertexShader, const ShaderBinding& pixelShader, const SourceLoc& loc,
                         ShaderBinding* vs, ShaderBinding* ps) {
  if (!vertexShader.present && !pixelShader.present) return false;
  *vs = vertexShader;
  *ps = pixelShader;
  if (!vs->present) {
    *vs = ShaderBinding();
    vs->present = true;
    vs->profile = "vs_3_0";
    vs->entry = kFixedVertexEntry;
    vs->loc = loc;
  }
  if (!ps->present) {
    *ps = ShaderBinding();
    ps->present = true;
    ps->profile = "ps_2_0";
    ps->entry = kFixedPixelEntry;
    ps->loc = loc;
  }
  return true;
}

bool Compiler::CompilePass(const PassDecl& pass, CompiledProgram* out, std::string* errors) {
  return CompilePass(pass, pass.vertexShader, pass.pixelShader, out, errors);
}

bool Compiler::CompilePass(const PassDecl& pass, const ShaderBinding& vertexBinding, const ShaderBinding& pixelBinding,
                           CompiledProgram* out, std::string* errors) {
  *out = CompiledProgram();
  out->debugName = pass.loc.file + ":" + pass.name;
  ShaderBinding vertexShader, pixelShader;
  if (!Effective(vertexBinding, pixelBinding, pass.loc, &vertexShader, &pixelShader)) {
    out->fixedFunction = true;  // neither shader: the device's own fixed-function program
    return true;
  }
  const bool fixedPixel = pixelShader.entry == kFixedPixelEntry;
  const Stage* vs = nullptr;
  const Stage* ps = nullptr;
  std::string target0;
  uint32_t target0Size = 0;
  std::vector<std::pair<std::string, std::string>> psReplace;  // input name -> its new declaration
  bool ok = CompileStage(vertexShader, true, &vs, errors);
  ok = CompileStage(pixelShader, false, &ps, errors) && ok;
  if (!ok) return false;

  int fogLocation = -1;  // the vertex stage's FOG output the pixel stage does not read itself
  uint32_t fogSize = 0;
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
      int elements;  // of the array starting here; 1 for a plain one, 0 inside an array
    };
    std::map<std::string, Varying> varyings;
    loc = 0;
    // A struct without member semantics under one semantic (`out Pair q : TEXCOORD0`):
    // its members take that register and the ones after it, in order. The compiler
    // flattens it into members named `q.a`, `q.b` without a semantic.
    auto memberSemantic = [this](const spirv_cross::CompilerGLSL& comp, uint32_t id, const ShaderBinding& binding,
                                 std::map<std::string, int>* seen) {
      std::string sem = Upper(comp.get_decoration_string(id, spv::DecorationUserSemantic));
      std::string name = comp.get_name(id);
      size_t dot = name.find('.');
      if (!sem.empty() || dot == std::string::npos) return sem;
      std::string owner = name.substr(0, dot), outer;
      for (auto& f : source_.functions) {
        if (f.name != binding.entry) continue;
        if (owner == "@entryPointOutput") outer = f.returnSemantic;
        for (auto& p : f.params) {
          size_t colon = p.text.rfind(':');
          if (p.name == owner && colon != std::string::npos) outer = p.text.substr(colon + 1);
        }
      }
      outer.erase(std::remove_if(outer.begin(), outer.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                  outer.end());
      if (outer.empty() || outer.find_first_of("()") != std::string::npos) return sem;
      std::string base;
      int index = 0;
      SplitSemantic(outer, &base, &index);
      return base + std::to_string(index + (*seen)[owner]++);
    };
    std::map<std::string, int> outputMembers, inputMembers;
    for (auto& r : vres.stage_outputs) {
      std::string sem = memberSemantic(vc, r.id, vertexShader, &outputMembers);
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
      // One semantic on an array: the elements take that register and the ones after it
      // (the compiler splits such an array into variables that all carry the semantic).
      int elements = t.array.empty() ? 1 : static_cast<int>(t.array[0]);
      std::string base;
      int index = 0;
      SplitSemantic(sem, &base, &index);
      while (varyings.count(base + std::to_string(index))) ++index;
      for (int k = 0; k < elements; ++k)
        varyings[base + std::to_string(index + k)] = {loc + k, t.vecsize, t.basetype, k == 0 ? elements : 0};
      vc.set_decoration(r.id, spv::DecorationLocation, loc);
      vc.set_name(r.id, "dp_var_" + std::to_string(loc));
      loc += std::max(elements, 1);
    }

    // Pixel inputs: matched to the vertex outputs, or derived from built-ins.
    auto pres = pc.get_shader_resources();
    int extra = 0;
    std::set<std::string> seenInputs;
    for (auto& r : pres.stage_inputs) {
      std::string sem = memberSemantic(pc, r.id, pixelShader, &inputMembers);
      std::string c = Canonical(sem);
      if (!sem.empty()) {  // the elements of an array input, as on the vertex side
        std::string base;
        int index = 0;
        SplitSemantic(sem, &base, &index);
        while (seenInputs.count(base + std::to_string(index))) ++index;
        c = base + std::to_string(index);
        seenInputs.insert(c);
      }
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
      const int elements = t.array.empty() ? 1 : static_cast<int>(t.array[0]);
      if (elements > 1) {
        std::string base;
        int index = 0;
        SplitSemantic(c, &base, &index);
        for (int k = 1; k < elements; ++k) seenInputs.insert(base + std::to_string(index + k));
        if (v == varyings.end() || v->second.elements != elements || v->second.vecsize != t.vecsize ||
            v->second.base != t.basetype) {
          // An array input against separate outputs (the fixed vertex stage's, or a vertex
          // shader's own): each element reads its register, one the vertex stage does not
          // write reads zero.
          std::string decl, list;
          for (int k = 0; k < elements; ++k) {
            auto vk = varyings.find(base + std::to_string(index + k));
            std::string part = name + "_" + std::to_string(k);
            if (k) list += ", ";
            if (vk == varyings.end()) {
              list += Resize("0", 1, type, t.vecsize);
              continue;
            }
            bool flat = vk->second.base != spirv_cross::SPIRType::Float;
            decl += "layout(location = " + std::to_string(vk->second.location) + ") " + (flat ? "flat " : "") + "in " +
                    GlslType(vk->second.base, vk->second.vecsize) + " " + part + ";\n";
            list += Resize(part, vk->second.vecsize, type, t.vecsize);
          }
          psReplace.push_back({name, decl + "#define " + name + " " + type + "[" + std::to_string(elements) + "](" +
                                         list + ")"});
          continue;
        }
      }
      if (v == varyings.end()) {
        // A position the vertex stage wrote reads as the window position; anything the
        // vertex stage does not write reads as zero.
        // The fixed-function pixel stage sees white for a colour the vertex stage leaves out.
        std::string value = c == "POSITION0" ? Resize("gl_FragCoord", 4, type, t.vecsize)
                            : fixedPixel && c.compare(0, 5, "COLOR") == 0 ? type + "(1.0)"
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
        if (n.size() == 12 && n.compare(0, 11, "dp_FixedTex") == 0) unit = n.back() - '0';
        if (n.compare(0, std::strlen(kAsmStageSampler), kAsmStageSampler) == 0)
          unit = std::atoi(n.c_str() + std::strlen(kAsmStageSampler));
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

    auto fog = varyings.find("FOG0");
    if (fog != varyings.end() && !seenInputs.count("FOG0") && fog->second.base == spirv_cross::SPIRType::Float) {
      fogLocation = fog->second.location;
      fogSize = fog->second.vecsize;
    }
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
  // Up to shader model 2 the device fogs what the pixel stage writes, by the fog states;
  // the vertex stage's FOG output is the factor when neither fog mode is set.
  const ShaderProfile pp = ReadShaderProfile(pixelShader.profile);
  if (!target0.empty() && target0Size >= 3 && pp.stage != ProfileStage::kNone && pp.major <= 2) {
    std::string factor = "1.0", decl;
    if (fogLocation >= 0) {
      decl = "layout(location = " + std::to_string(fogLocation) + ") in " +
             GlslType(spirv_cross::SPIRType::Float, fogSize) + " dp_FogIn;\n";
      factor = fogSize > 1 ? "dp_FogIn.x" : "dp_FogIn";
    }
    InsertAfterVersion(&out->fragmentGlsl, "uniform vec4 dp_Fog;\nuniform vec4 dp_FogColor;\n" + decl + gfx::FogFactorGlsl());
    InsertBeforeMainEnd(&out->fragmentGlsl, "    if (dp_Fog.x != 0.0) " + target0 + ".rgb = mix(dp_FogColor.rgb, " +
                                                target0 + ".rgb, FogFactor(dp_Fog, " + factor + "));\n");
  }
  for (auto& r : psReplace) ReplaceDeclaration(&out->fragmentGlsl, r.first, r.second);
  return true;
}

}  // namespace fx
