// platform/fx/asm_shader: assembly shaders to HLSL (see the header).
#include "platform/fx/asm_shader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/fx/effect_compiler.h"
#include "platform/fx/shader_profile.h"

namespace fx {

namespace {

// Splits an assembly shader into instructions, translates them one at a time and wraps the result
// in an HLSL function with input and output structs. Split makes the Instr list; Translator::Run
// takes the version from the first, sets subroutines aside and passes the rest to Instruction,
// which appends statements to body. On the way Register, Constant and SamplerName note which
// inputs, outputs, temporaries and device stages the shader names, and Run declares those only
// after the last instruction. CheckAsm and TranslateAsm are the ways in, and each builds a fresh
// Translator, because its state is never reset.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One instruction: opcode with its modifiers, then operands as written.
struct Instr {
  // Lower case, with the suffixes already split off into mods, so later code compares it directly.
  std::string op;                 // "mad", "texld", "dcl_texcoord0", "def"
  std::vector<std::string> mods;  // "sat", "x2", "pp", ...
  // Keeps the case of the source text, so users of an operand lower it before comparing.
  std::vector<std::string> args;
  // Counted from 1 at the first line of the asm block; blank and comment lines count too.
  int line = 0;
  std::string predicate;  // "p0.x", "!p0" of a predicated instruction `(p0) add ...`
};

// Destination plus sources of the arithmetic and texture instructions; -1 when unknown.
int OperandCount(const std::string& op) {
  // Split relies on these numbers to find where an instruction ends when several share a line: one
  // too high swallows the next opcode, one too low turns an operand into an opcode. `def` is 5 for
  // a register and four values. texld and sincos are not in the table, since their operand number
  // depends on the shader version; they give -1 and are read by their commas instead.
  static const std::map<std::string, int> k = {
      {"mov", 2}, {"mova", 2}, {"add", 3}, {"sub", 3}, {"mul", 3}, {"mad", 4}, {"dp3", 3}, {"dp4", 3},
      {"dp2add", 4}, {"rcp", 2}, {"rsq", 2}, {"min", 3}, {"max", 3}, {"slt", 3}, {"sge", 3}, {"frc", 2},
      {"abs", 2}, {"exp", 2}, {"expp", 2}, {"log", 2}, {"logp", 2}, {"pow", 3}, {"lrp", 4}, {"cmp", 4},
      {"cnd", 4}, {"nrm", 2}, {"crs", 3}, {"sgn", 4}, {"lit", 2}, {"dst", 3}, {"m4x4", 3}, {"m4x3", 3},
      {"m3x4", 3}, {"m3x3", 3}, {"m3x2", 3}, {"texldp", 3}, {"texldb", 3}, {"texldl", 3}, {"def", 5},
      {"defi", 5}, {"defb", 2}, {"rep", 1}, {"loop", 2}, {"if", 1}, {"call", 1}, {"callnz", 2}, {"label", 1},
      {"breakc", 2}, {"ifc", 2}, {"setp", 3}, {"texdepth", 1}, {"texreg2ar", 2}, {"texreg2gb", 2},
      {"texbem", 2}, {"texbeml", 2}, {"texm3x2pad", 2}, {"texm3x2tex", 2}, {"texm3x3pad", 2},
      {"texm3x3tex", 2}, {"texm3x3spec", 3}, {"texm3x3vspec", 2}, {"bem", 3}, {"texcrd", 2}, {"texm3x3", 2}, {"texm3x2depth", 2}, {"texreg2rgb", 2},
      {"texdp3", 2}, {"texdp3tex", 2}, {"dsx", 2}, {"dsy", 2}, {"texldd", 5}};
  auto it = k.find(op);
  return it == k.end() ? -1 : it->second;
}

// Splits the block into instructions: one per line, operands separated by commas; `//`
// and `;` start comments; a leading `+` (co-issue) is dropped.
std::vector<Instr> Split(const std::string& text) {
  std::vector<Instr> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Counted before comments are cut and whether or not the line holds an instruction, so the
    // number stays in step with the text.
    ++n;
    size_t c = line.find("//");
    if (c != std::string::npos) line.erase(c);
    c = line.find(';');
    if (c != std::string::npos) line.erase(c);
    // Several instructions may share a line after preprocessing: split where an opcode
    // follows an operand (a word after a complete operand list is the next instruction).
    std::vector<std::string> words;
    std::string cur;
    for (size_t k = 0; k <= line.size(); ++k) {
      // The extra blank one past the end flushes the last word, so no separate step is needed
      // after the loop.
      char ch = k < line.size() ? line[k] : ' ';
      if (std::isspace(static_cast<unsigned char>(ch)) || ch == ',') {
        if (!cur.empty()) words.push_back(cur), cur.clear();
        if (ch == ',') words.push_back(",");
      } else {
        cur += ch;
      }
    }
    // Rejoin operands written with spaces ("- r0", "r0 . xyz", "1 - r0", "c [ 2 ]").
    std::vector<std::string> toks;
    // A comma stops the joining, so operands never merge with each other. "c [ 2 ]" grows as "c[",
    // "c[2", "c[2]", and "1 - r0" as "1-", "1-r0". After an open '[' or '(' everything up to the
    // closing sign is joined, which keeps "c[a0.x + 3]" in one piece. A lone '+' joins the word
    // after it, so a spaced co-issue sign ends up on its opcode.
    for (size_t k = 0; k < words.size(); ++k) {
      const std::string& w = words[k];
      bool glue = !toks.empty() && toks.back() != "," &&
                  (w[0] == '.' || w[0] == '_' || w[0] == '[' || w[0] == ']' || toks.back().back() == '-' ||
                   toks.back().back() == '[' || toks.back().back() == '.' || toks.back().back() == '+' ||
                   (w == "-" && toks.back() == "1") || (w[0] == '-' && toks.back() == "1") ||
                   (toks.back().find('[') != std::string::npos && toks.back().find(']') == std::string::npos) ||
                   (toks.back()[0] == '(' && toks.back().find(')') == std::string::npos));
      if (glue) toks.back() += w;
      else toks.push_back(w);
    }
    // A predicate in front of an instruction is a word of its own: `(p0.x)add` -> `(p0.x)`, `add`.
    for (size_t k = 0; k < toks.size(); ++k) {
      size_t close = toks[k].find(')');
      if (toks[k][0] == '(' && close != std::string::npos && close + 1 < toks[k].size()) {
        toks.insert(toks.begin() + static_cast<long>(k) + 1, toks[k].substr(close + 1));
        toks[k].erase(close + 1);
      }
    }
    // A literal index is the register itself: c[4] is c4.
    static const std::regex kLiteralIndex(R"(\b([cC])\[\s*(\d+)\s*\])");
    // Only a numeric index is rewritten. c[a0.x + 1] does not match and keeps its brackets, which
    // is how Source later knows to call Relative.
    for (auto& t : toks)
      if (t.find('[') != std::string::npos) t = std::regex_replace(t, kLiteralIndex, "$1$2");
    size_t k = 0;
    while (k < toks.size()) {
      if (toks[k] == ",") {
        ++k;
        continue;
      }
      Instr ins;
      ins.line = n;
      std::string op = toks[k++];
      if (!op.empty() && op[0] == '+') op.erase(0, 1);
      // The brackets are dropped and the next token becomes the real opcode: `(!p0.x) add` gives
      // predicate "!p0.x" and op "add". A bracketed word at the end of a line has no opcode after
      // it and is left as it is.
      if (op.size() > 2 && op.front() == '(' && op.back() == ')' && k < toks.size()) {
        ins.predicate = Lower(op.substr(1, op.size() - 2));
        op = toks[k++];
      }
      op = Lower(op);
      // Version tokens are whole words (ps_2_0, vs.1.1); others carry _mod suffixes.
      bool version = ReadShaderProfile(op).stage != ProfileStage::kNone;
      // The first underscore ends the opcode and the rest is cut at each further one: mul_x2_sat
      // becomes "mul" with mods "x2" and "sat", and if_lt becomes "if" with "lt". dcl_ is kept out
      // of this because its suffix is the usage, which Instruction needs as part of op.
      if (!version && op.compare(0, 4, "dcl_") != 0) {
        size_t u = op.find('_');
        if (u != std::string::npos) {
          std::string rest = op.substr(u + 1);
          op.erase(u);
          std::stringstream ms(rest);
          std::string m;
          while (std::getline(ms, m, '_'))
            if (!m.empty()) ins.mods.push_back(m);
        }
      } else if (!version) {
        // dcl_texcoord0_pp / dcl_2d: keep the usage, drop precision modifiers.
        size_t pp = op.find("_pp");
        if (pp != std::string::npos) op.erase(pp, 3);
        size_t ce = op.find("_centroid");
        if (ce != std::string::npos) op.erase(ce);
      }
      ins.op = op;
      // Instructions of a known size take exactly their operands, so that a whole shader
      // written on one line (as the preprocessor may leave it) splits correctly.
      int count = version || op == "nop" || op == "phase" || op == "ret" || op == "endrep" || op == "endloop" ||
                          op == "else" || op == "endif" || (op == "break" && ins.mods.empty())
                      ? 0
                  : (op == "if" || op == "break") && !ins.mods.empty() ? 2
                  : op.compare(0, 3, "dcl") == 0 || op == "tex" || op == "texcoord" || op == "texkill" ? 1
                  : OperandCount(op);
      // Commas are skipped rather than required here, as the count alone decides the end. Operands
      // are looked for on the same line only, so an instruction may end up with fewer than count;
      // the translator checks that later.
      if (count >= 0) {
        while (static_cast<int>(ins.args.size()) < count && k < toks.size()) {
          if (toks[k] == ",") {
            ++k;
            continue;
          }
          ins.args.push_back(toks[k++]);
        }
        out.push_back(ins);
        continue;
      }
      // With no known count the commas decide. In "texld r0, t0, s0 mov r1, r0" the word mov does
      // not follow a comma, so it ends the texld and starts the next instruction.
      while (k < toks.size()) {
        if (toks[k] == ",") {
          ++k;
          continue;
        }
        // An operand follows a comma, or is the first after the opcode.
        bool first = ins.args.empty();
        if (!first && toks[k - 1] != ",") break;
        ins.args.push_back(toks[k++]);
      }
      out.push_back(ins);
    }
  }
  return out;
}

// The state of one translation. The methods add to the maps, sets and body and nothing clears
// them, so an object serves for a single Run. The binding is held by reference and has to outlive
// the object.
struct Translator {
  const ShaderBinding& b;
  // Null when only checking (CheckAsm). Samplers and constants that would come from the effect's
  // declarations then fall back to device stages and zeros.
  const EffectSource* src = nullptr;
  bool vertex = true;
  int major = 1, minor = 1;
  std::string error;
  int errorLine = 1;  // line within the block
  // Being ordered by register name, this map also fixes the member order of the generated input
  // struct, so the same shader gives the same text each time.
  std::map<std::string, std::string> inputs;   // register -> semantic
  std::map<std::string, std::string> outputs;  // register -> semantic
  std::map<int, std::string> samplerType;      // sN -> "2d", "cube", "volume"
  std::map<int, std::string> defs;             // cN -> float4(...)
  // HLSL names of the float4 locals that Run declares and sets to zero. Any code that writes such
  // a name into body has to insert it here too, or the HLSL would use an undeclared variable.
  std::set<std::string> temps;
  std::string body;

  explicit Translator(const ShaderBinding& binding) : b(binding) {}

  // Keeps the first message only. A caller may therefore add its own general message after a
  // failed Source or Register without hiding the precise one. It returns false so that callers can
  // end with `return Fail(...)`.
  bool Fail(const Instr& i, const std::string& what) {
    if (error.empty()) {
      error = what;
      errorLine = i.line;
    }
    return false;
  }

  // The effect sampler on stage n: the pass's Sampler[n], a sampler on register sN or the
  // one the declaration order puts there; else whatever the device has on stage n.
  std::set<int> deviceStages;
  std::string SamplerName(int n) {
    for (auto& s : b.asmSamplers)
      if (s.first == n) return s.second;
    if (src) {
      for (auto& s : src->samplers)
        if (s.registerIndex == n) return s.name;
      std::map<std::string, int> units = AssignSamplerUnits(*src);
      for (auto& kv : units)
        if (kv.second == n) return kv.first;
    }
    // Not just a lookup: the stage is remembered here, and Run declares a sampler under this name
    // for each remembered stage.
    deviceStages.insert(n);
    return std::string(kAsmStageSampler) + std::to_string(n);
  }

  // What stage n samples: its dcl, else the type of the effect sampler bound there (ps_1_x
  // has no sampler dcl: a cube or volume sampler makes `tex` sample in 3-D).
  std::string SamplerKind(int n) {
    // The declared kind wins. Without one the effect sampler is found by name, so this call can
    // also add stage n to deviceStages through SamplerName. Anything that is neither cube nor
    // volume counts as 2d.
    auto d = samplerType.find(n);
    if (d != samplerType.end()) return d->second;
    std::string name = SamplerName(n);
    if (src)
      for (auto& s : src->samplers)
        if (s.name == name) {
          std::string t = Lower(s.type);
          return t == "samplercube" ? "cube" : t == "sampler3d" ? "volume" : "2d";
        }
    return "2d";
  }
  static std::string SampleFunction(const std::string& kind) {
    return kind == "cube" ? "texCUBE" : kind == "volume" ? "tex3D" : "tex2D";
  }

  // The value of constant register n as HLSL.
  std::string Constant(int n) {
    // A def inside the shader beats whatever the pass or the effect binds to the register. After
    // it come the pass's assignments, then parameters tied to a register, then zero.
    auto d = defs.find(n);
    if (d != defs.end()) return d->second;
    if (src) {
      // The shape of a parameter: rows and columns of a matrix (0 rows for a vector, whose
      // components are `cols`).
      struct Shape {
        int rows = 0, cols = 1;
      };
      // Read from the digits in the type name: float4x3 has 4 and 3 around its 'x' and gives 4
      // rows and 3 columns, float3 gives no rows and 3 components, and plain float ends in a
      // letter and gives 1.
      auto shape = [](const ParameterDecl& p) {
        const std::string& t = p.type;
        size_t x = t.find('x');
        if (t == "matrix") return Shape{4, 4};
        if (x != std::string::npos && x > 0 && x + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[x - 1])) &&
            std::isdigit(static_cast<unsigned char>(t[x + 1])))
          return Shape{t[x - 1] - '0', t[x + 1] - '0'};
        char last = t.empty() ? 'f' : t.back();
        return Shape{0, std::isdigit(static_cast<unsigned char>(last)) ? last - '0' : 1};
      };
      // Fills a value of n components up to four with zeros: a float3 v becomes "float4(v, 0)" and
      // a float2 becomes "float4(v, 0, 0)".
      auto pad = [](const std::string& v, int n) {
        std::string out = "float4(" + v;
        for (int c = n; c < 4; ++c) out += ", 0";
        return out + ")";
      };
      // Register k of a parameter: a vector (or an array element) fills one register, a
      // matrix one per column (column-major packing, as the constant registers hold them).
      auto expr = [&](const ParameterDecl& p, int k) -> std::string {
        // The transpose turns column k into row k, which HLSL can index. For float4x3 m[2] an
        // element takes 3 registers, so k = 4 is element 4 / 3 = 1, column 4 % 3 = 1, and reads
        // transpose(m[1])[1]. A k past the end of the parameter gives zeros, which can happen when
        // the pass states a larger count.
        const Shape sh = shape(p);
        const int per = sh.rows > 0 ? sh.cols : 1;
        std::string el = p.name;
        if (p.arraySize > 0) {
          if (k / per >= p.arraySize) return "float4(0, 0, 0, 0)";
          el += "[" + std::to_string(k / per) + "]";
          k %= per;
        } else if (k >= per) {
          return "float4(0, 0, 0, 0)";
        }
        if (sh.rows > 0) return pad("transpose(" + el + ")[" + std::to_string(k) + "]", sh.rows);
        return pad(el, std::min(sh.cols, 4));
      };
      // Registers a parameter takes.
      auto registers = [&](const ParameterDecl& p) {
        const Shape sh = shape(p);
        // A parameter that is no array counts as one element, so the result is never 0 because of
        // a missing array size: float4x4 m[2] takes 4 * 2 = 8, a lone float 1.
        return (sh.rows > 0 ? sh.cols : 1) * std::max(p.arraySize, 1);
      };
      // A later assignment that covers the register wins, as the pass sets them in order.
      for (auto it = b.asmConstants.rbegin(); it != b.asmConstants.rend(); ++it) {
        const ShaderBinding::AsmConstant& c = *it;
        const ParameterDecl* param = nullptr;
        for (auto& p : src->parameters)
          if (p.name == c.parameter) param = &p;
        // Without a count the value sets the registers it fills.
        int count = c.count > 0 ? c.count : param ? registers(*param) : 1;
        if (n < c.reg || n >= c.reg + count) continue;
        // A literal stands for each register in the range of its assignment, with the same text.
        // An assignment with neither a literal nor a known parameter is passed over, and an
        // earlier one may still supply the value.
        if (!c.literal.empty()) return c.literal;
        if (param) return expr(*param, n - c.reg);
      }
      // Reached when no assignment of the pass gave a value: the first declared parameter whose
      // register range holds n is used.
      for (auto& p : src->parameters) {
        if (p.registerIndex < 0 || n < p.registerIndex) continue;
        if (n < p.registerIndex + registers(p)) return expr(p, n - p.registerIndex);
      }
    }
    return "float4(0, 0, 0, 0)";  // an unset constant register reads as zero
  }

  // A source operand as a float4 expression.
  bool Source(const Instr& i, std::string a, std::string* out) {
    // The signs come off from the outside in and go back on in reverse, with the modifier applied
    // to the whole register before the swizzle. "-r0_bx2.x" ends as (-((2 * (r0 - 0.5))).xxxx).
    bool neg = false, complement = false;
    if (!a.empty() && a[0] == '-') neg = true, a.erase(0, 1);
    if (a.size() > 2 && a[0] == '1' && a[1] == '-') complement = true, a.erase(0, 2);
    std::string swz, mod;
    // A swizzle and a modifier follow the register, after any [index] of it.
    const size_t index = a.find(']') == std::string::npos ? 0 : a.find(']');
    // The search starts after the index, as the dot in c[a0.x] belongs to the address register and
    // must not be taken for a swizzle.
    size_t dot = a.find('.', index);
    if (dot != std::string::npos) swz = a.substr(dot + 1), a.erase(dot);
    size_t us = a.find('_', index);
    if (us != std::string::npos) mod = a.substr(us + 1), a.erase(us);
    // The modifier may come on either side of the swizzle. For "r0.x_bx2" the cut at the dot
    // leaves "x_bx2", which is divided here into swizzle "x" and modifier "bx2".
    if (swz.find('_') != std::string::npos) mod = swz.substr(swz.find('_') + 1), swz.erase(swz.find('_'));
    a = Lower(a);
    std::string reg;
    if (a.find('[') != std::string::npos) {
      if (!Relative(i, a, &reg)) return false;
    } else if (!Register(i, a, false, &reg)) {
      return false;
    }
    std::string v = reg;
    if (mod == "bias") v = "(" + v + " - 0.5)";
    else if (mod == "bx2") v = "(2 * (" + v + " - 0.5))";
    else if (mod == "x2") v = "(2 * " + v + ")";
    else if (mod == "abs") v = "abs(" + v + ")";
    else if (mod == "dz" || mod == "db") v = "float4((" + v + ").xy / (" + v + ").z, (" + v + ").zw)";  // projective
    else if (mod == "dw" || mod == "da") v = "float4((" + v + ").xy / (" + v + ").w, (" + v + ").zw)";
    else if (!mod.empty()) return Fail(i, "source modifier '_" + mod + "' has no translation");
    if (!swz.empty()) {
      // Colour letters become x, y, z, w, and the last letter is repeated up to four: ".rg"
      // becomes ".xyyy" and ".a" becomes ".wwww". The expression therefore stays four wide, which
      // the masks and the `.w` reads in Instruction count on.
      std::string s = Lower(swz);
      for (char& c : s) c = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
      for (char c : s)
        if (c != 'x' && c != 'y' && c != 'z' && c != 'w') return Fail(i, "bad swizzle '." + swz + "'");
      while (s.size() < 4) s += s.back();
      v = "(" + v + ")." + s;
    }
    if (complement) v = "(1 - " + v + ")";
    if (neg) v = "(-" + v + ")";
    *out = v;
    return true;
  }

  // The HLSL variable of a register; inputs and outputs are recorded on first use.
  bool Register(const Instr& i, const std::string& a, bool dest, std::string* out) {
    // Splits the name at its first digit: "ot3" is kind "ot" and number 3, while a name without a
    // digit such as "ofog" gets number 0. The comparisons below expect lower case, so callers
    // lower the name first.
    size_t d = 0;
    while (d < a.size() && !std::isdigit(static_cast<unsigned char>(a[d]))) ++d;
    std::string kind = a.substr(0, d);
    int n = d < a.size() ? std::atoi(a.c_str() + d) : 0;
    if (n < 0 || n > 255) return Fail(i, "register '" + a + "' out of range");
    std::string name = a;
    if (kind == "r") {
      temps.insert(name);
    } else if (kind == "c") {
      if (dest) return Fail(i, "cannot write constant register '" + a + "'");
      *out = Constant(n);
      return true;
    } else if (kind == "v" || (kind == "t" && !vertex && major < 2 && !dest)) {
      // A vertex input has to be declared, as its name does not tell its semantic. Before ps_3 a
      // pixel shader's v0 and v1 are colours by definition, so an entry is made for them on first
      // use; from ps_3 on they need a dcl as well.
      if (!inputs.count(name)) {
        if (vertex) return Fail(i, "input register '" + a + "' has no dcl");
        inputs[name] = kind == "t" ? "TEXCOORD" + std::to_string(n) : major < 3 ? "COLOR" + std::to_string(n) : "";
        if (inputs[name].empty()) return Fail(i, "input register '" + a + "' has no dcl");
      }
      // ps_1_x code works on a local dp_tN, because a tex instruction replaces the register's
      // value while the input itself has to stay readable as i.tN_in.
      if (kind == "t") temps.insert("dp_" + name);  // ps_1_x t registers are written by tex
      *out = kind == "t" ? "dp_" + name : "i." + name;
      return true;
    } else if (kind == "t") {
      if (vertex) return Fail(i, "register '" + a + "' does not exist in a vertex shader");
      // From ps_2 on a t register holds only coordinates, so it is read straight from the input
      // struct without a local copy.
      if (major >= 2) {
        if (!inputs.count(name)) inputs[name] = "TEXCOORD" + std::to_string(n);
        *out = "i." + name;
        return true;
      }
      temps.insert("dp_" + name);
      if (!inputs.count(name)) inputs[name] = "TEXCOORD" + std::to_string(n);
      *out = "dp_" + name;
      return true;
    } else if (kind == "opos" || kind == "od" || kind == "ot" || kind == "ofog" || kind == "opts" || kind == "oc" ||
               kind == "odepth" || kind == "o") {
      if (!dest) return Fail(i, "cannot read output register '" + a + "'");
      std::string sem = kind == "opos" ? "POSITION" : kind == "od" ? "COLOR" + std::to_string(n)
                        : kind == "ot" ? "TEXCOORD" + std::to_string(n) : kind == "ofog" ? "FOG"
                        : kind == "opts" ? "PSIZE" : kind == "oc" ? "COLOR" + std::to_string(n)
                        : kind == "odepth" ? "DEPTH" : "";
      if (kind == "opts") {  // the point size is not used by this player's draws
        temps.insert("dp_opts");
        *out = "dp_opts";
        return true;
      }
      // Depth is collected in a float4 local like any other register, so masks and predicates work
      // on it unchanged. Run copies its x into the single float of the output struct at the end.
      if (kind == "odepth") {
        outputs[name] = sem;
        *out = "dp_odepth";
        temps.insert("dp_odepth");
        return true;
      }
      if (kind == "o") {
        // A numbered vs_3_0 output gets its meaning from its dcl alone, so one without a dcl has
        // no semantic to put in the output struct.
        if (!outputs.count(name)) return Fail(i, "output register '" + a + "' has no dcl");
      } else {
        outputs[name] = sem;
      }
      *out = "o." + name;
      return true;
    } else if (kind == "vpos" || kind == "vface") {
      // Assigned on each use and not just the first, so that it also replaces whatever a plain dcl
      // of the register stored under this name.
      inputs[name] = kind == "vpos" ? "VPOS" : "VFACE";
      *out = "i." + name;
      return true;
    } else if (kind == "a" && n == 0) {
      // The address register holds whole numbers (see the rounding in Instruction).
      temps.insert("a0");
      *out = "a0";
      return true;
    } else if (kind == "p" && n == 0) {
      temps.insert("p0");  // the predicate: 1 where set, 0 where clear
      *out = "p0";
      return true;
    } else if (kind == "al" && !dest) {
      *out = "float4(aL, aL, aL, aL)";
      // aL is the int that the enclosing loop declares in the generated code; widening it to four
      // components lets swizzles and masks work as on any register.
      return true;
    } else if (kind == "a" || kind == "al" || kind == "b" || kind == "i" || kind == "p" || kind == "aL") {
      return Fail(i, "register '" + a + "' (flow control or addressing) has no translation");
    } else if (kind == "s") {
      *out = name;
      return true;
    } else {
      return Fail(i, "unknown register '" + a + "'");
    }
    *out = name;
    return true;
  }

  // Splits a destination into its register and write mask. The mask comes back in x, y, z, w
  // letters whatever the source used, and empty when the whole register is written. Passing dest =
  // true makes Register refuse constants and accept outputs.
  bool Dest(const Instr& i, std::string a, std::string* reg, std::string* mask) {
    size_t dot = a.find('.');
    *mask = "";
    if (dot != std::string::npos) {
      *mask = Lower(a.substr(dot + 1));
      for (char& c : *mask) c = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
      a.erase(dot);
    }
    return Register(i, Lower(a), true, reg);
  }

  // Handles flow control, predicate checks, definitions, declarations and the ps_1_x texture
  // instructions first, each returning on its own. What is left shares one path: build the
  // sources, build a float4 expression e, apply the modifiers, then append an assignment to body.
  // False means that error is set and the translation is over; body may then be incomplete.
  bool Instruction(const Instr& i) {
    const std::string& op = i.op;
    if (op == "nop" || op == "phase") return true;
    static const std::set<std::string> kFlow = {"loop", "endloop", "rep", "endrep", "if", "else", "endif",
                                                "break", "breakc", "call", "callnz", "label", "ret"};
    // Has to come before the general path, which would treat the first operand as a destination.
    if (kFlow.count(op)) return Flow(i);
    // Predicates apply to the arithmetic and sampling instructions (a write per component).
    const bool written = !(op == "setp" || op == "breakp" || op.compare(0, 3, "dcl") == 0 ||
                           op.compare(0, 3, "def") == 0 || op == "texkill" || op == "texcoord" ||
                           (op == "tex" && major == 1) || op.compare(0, 4, "texm") == 0 ||
                           op.compare(0, 6, "texreg") == 0 || op.compare(0, 6, "texbem") == 0 || op == "texdepth");
    if (!i.predicate.empty() && !written)
      return Fail(i, "predicated '" + op + "' has no translation");
    if (op == "breakp") {
      bool inLoop = false;
      // The whole stack is searched and not just its top, since a break usually sits in an if
      // inside the loop.
      for (auto& b : blocks) inLoop |= b == "rep" || b == "loop";
      if (!inLoop) return Fail(i, "breakp outside rep or loop");
      std::string cond;
      if (i.args.size() != 1 || !Predicate(i, i.args[0], &cond)) return Fail(i, "breakp needs a predicate register");
      body += "  if (any(" + cond + ")) break;\n";
      return true;
    }
    // Definitions add nothing to body. The value is kept as HLSL text and pasted in wherever the
    // register is read, so `def c0, 1, 0.5` makes each read of c0 float4(1, 0.5, 0, 0). As
    // instructions are translated in order, a def has to stand before the first use of its
    // register.
    if (op == "def" || op == "defi" || op == "defb") {
      if (i.args.size() < 2) return Fail(i, "def needs a register and values");
      std::string r = Lower(i.args[0]);
      const int n = std::atoi(r.c_str() + 1);
      if (op == "defb") {
        std::string v = Lower(i.args[1]);
        boolDefs[n] = v == "true" || (v != "false" && std::atof(v.c_str()) != 0) ? "true" : "false";
        return true;
      }
      if (op == "defi") {
        std::string v = "int4(";
        for (size_t k = 1; k < 5; ++k) v += (k > 1 ? ", " : "") + (k < i.args.size() ? i.args[k] : std::string("0"));
        intDefs[n] = v + ")";
        return true;
      }
      std::string v = "float4(";
      for (size_t k = 1; k < 5; ++k) v += (k > 1 ? ", " : "") + (k < i.args.size() ? i.args[k] : std::string("0"));
      defs[std::atoi(r.c_str() + 1)] = v + ")";
      return true;
    }
    if (op.compare(0, 4, "dcl_") == 0 || op == "dcl") {
      if (i.args.empty()) return Fail(i, "dcl needs a register");
      std::string a = Lower(i.args[0]);
      size_t dot = a.find('.');
      // The mask of a declaration is dropped: the struct member is a full float4 even for
      // `dcl_texcoord0 v0.xy`.
      if (dot != std::string::npos) a.erase(dot);
      std::string usage = op == "dcl" ? "" : op.substr(4);
      if (a[0] == 's') {
        // For a sampler the suffix is the texture kind and not a semantic: dcl_cube s1 stores
        // "cube" for stage 1, and a bare dcl counts as 2d.
        samplerType[std::atoi(a.c_str() + 1)] = usage.empty() ? "2d" : usage;
        return true;
      }
      if (usage.empty()) {  // ps_2_0: dcl t0 / dcl v0
        inputs[a] = a[0] == 't' ? "TEXCOORD" + a.substr(1) : "COLOR" + a.substr(1);
        return true;
      }
      std::string sem = Upper(usage);
      if (sem == "POSITIONT") sem = "POSITIONT";
      // A usage without a number means index 0, so dcl_texcoord becomes TEXCOORD0. For outputs
      // POSITION0 is then shortened to POSITION, the form that Register also uses for oPos.
      if (!std::isdigit(static_cast<unsigned char>(sem.back()))) sem += "0";
      if (sem == "POSITION0" && a[0] == 'o') sem = "POSITION";
      if (a[0] == 'o') outputs[a] = sem;
      else inputs[a] = sem;
      return true;
    }
    std::vector<std::string> s;
    size_t first = 1;
    if (op == "texkill") first = 0;
    // In ps_1_x the register number is also the stage number: `tex t2` samples stage 2 with the
    // coordinates of t2. It reads the raw input i.t2_in and overwrites the local dp_t2, so later
    // instructions see the colour while the texm instructions can still reach the coordinates.
    if ((op == "tex" || op == "texcoord") && major == 1) {
      if (i.args.size() != 1) return Fail(i, op + " needs one register");
      std::string t = Lower(i.args[0]);
      int n = std::atoi(t.c_str() + 1);
      inputs[t] = "TEXCOORD" + std::to_string(n);
      temps.insert("dp_" + t);
      if (op == "texcoord") {
        body += "  dp_" + t + " = saturate(float4(i." + t + "_in.xyz, 1));\n";
      } else {
        std::string sm = SamplerName(n);
        if (sm.empty()) return Fail(i, "no sampler on stage " + std::to_string(n));
        std::string kind = SamplerKind(n);
        body += "  dp_" + t + " = " + SampleFunction(kind) + "(" + sm + ", i." + t + "_in" +
                (kind == "2d" ? ".xy" : ".xyz") + ");\n";
      }
      return true;
    }
    // These build on the raw coordinates of their stage and on earlier pad instructions, which the
    // general path knows nothing about, so they have to be taken out before it.
    if (major == 1 && !vertex && (op.compare(0, 4, "texm") == 0 || op.compare(0, 6, "texreg") == 0 ||
                                  op == "texdepth" || op == "texbem" || op == "texbeml" || op == "texdp3" ||
                                  op == "texdp3tex"))
      return TextureOp(i);
    if (op == "texkill") {
      std::string v;
      if (i.args.size() != 1 || !Source(i, i.args[0], &v)) return Fail(i, "texkill needs one register");
      // clip drops the pixel when a component is below zero. w is cut off, so just the first three
      // coordinates decide.
      body += "  clip(" + v + ".xyz);\n";
      return true;
    }
    if (i.args.empty()) return Fail(i, "instruction '" + op + "' has no translation");
    for (size_t k = first; k < i.args.size(); ++k) {
      std::string v;
      std::string a = Lower(i.args[k]);
      // A sampler is kept as its register name instead of going through Source, since the texture
      // branches below need the number in it to find the stage.
      if (a[0] == 's' && std::isdigit(static_cast<unsigned char>(a[1]))) {
        s.push_back(a);
        continue;
      }
      if (!Source(i, i.args[k], &v)) return false;
      s.push_back(v);
    }
    std::string reg, mask;
    if (!Dest(i, i.args[0], &reg, &mask)) return false;
    // Guards the s[...] reads below: s holds the sources without the destination, and Split may
    // have delivered fewer operands than the opcode takes.
    auto need = [&](size_t n) { return s.size() == n || Fail(i, op + " needs " + std::to_string(n) + " sources"); };
    std::string e;
    // Spreads a scalar over four components, so that any write mask can be applied to the result
    // afterwards.
    auto rep = [](const std::string& x) { return "(" + x + ").xxxx"; };
    // Each branch gives a four-wide e: `mad r0.xyz, r1, r2, r3` becomes r1 * r2 + r3 and is masked
    // further down. The scalar operations read .w, which is the chosen component because Source
    // repeats the last swizzle letter: r1.x arrives as .xxxx. lrp takes its factor first, so it
    // turns into lerp(s2, s1, s0), which gives s2 at factor 0 and s1 at factor 1.
    if (op == "mov" || op == "mova") { if (!need(1)) return false; e = s[0]; }
    else if (op == "add") { if (!need(2)) return false; e = s[0] + " + " + s[1]; }
    else if (op == "sub") { if (!need(2)) return false; e = s[0] + " - " + s[1]; }
    else if (op == "mul") { if (!need(2)) return false; e = s[0] + " * " + s[1]; }
    else if (op == "mad") { if (!need(3)) return false; e = s[0] + " * " + s[1] + " + " + s[2]; }
    else if (op == "dp3") { if (!need(2)) return false; e = rep("dot((" + s[0] + ").xyz, (" + s[1] + ").xyz)"); }
    else if (op == "dp4") { if (!need(2)) return false; e = rep("dot(" + s[0] + ", " + s[1] + ")"); }
    else if (op == "dp2add") { if (!need(3)) return false; e = rep("dot((" + s[0] + ").xy, (" + s[1] + ").xy) + (" + s[2] + ").x"); }
    else if (op == "rcp") { if (!need(1)) return false; e = rep("1.0 / (" + s[0] + ").w"); }
    else if (op == "rsq") { if (!need(1)) return false; e = rep("rsqrt(abs((" + s[0] + ").w))"); }
    else if (op == "min") { if (!need(2)) return false; e = "min(" + s[0] + ", " + s[1] + ")"; }
    else if (op == "max") { if (!need(2)) return false; e = "max(" + s[0] + ", " + s[1] + ")"; }
    else if (op == "slt") { if (!need(2)) return false; e = "float4(" + s[0] + " < " + s[1] + ")"; }
    else if (op == "sge") { if (!need(2)) return false; e = "float4(" + s[0] + " >= " + s[1] + ")"; }
    else if (op == "frc") { if (!need(1)) return false; e = "frac(" + s[0] + ")"; }
    else if (op == "abs") { if (!need(1)) return false; e = "abs(" + s[0] + ")"; }
    else if (op == "exp" || op == "expp") { if (!need(1)) return false; e = rep("exp2((" + s[0] + ").w)"); }
    else if (op == "log" || op == "logp") { if (!need(1)) return false; e = rep("log2(abs((" + s[0] + ").w))"); }
    else if (op == "pow") { if (!need(2)) return false; e = rep("pow(abs((" + s[0] + ").w), (" + s[1] + ").w)"); }
    else if (op == "lrp") { if (!need(3)) return false; e = "lerp(" + s[2] + ", " + s[1] + ", " + s[0] + ")"; }
    else if (op == "cmp") { if (!need(3)) return false; e = "(" + s[0] + " >= 0 ? " + s[1] + " : " + s[2] + ")"; }
    else if (op == "cnd") { if (!need(3)) return false; e = "(" + s[0] + " > 0.5 ? " + s[1] + " : " + s[2] + ")"; }
    else if (op == "nrm") { if (!need(1)) return false; e = "float4(normalize((" + s[0] + ").xyz), 1)"; }
    else if (op == "crs") { if (!need(2)) return false; e = "float4(cross((" + s[0] + ").xyz, (" + s[1] + ").xyz), 0)"; }
    else if (op == "sgn") { if (s.size() < 1) return Fail(i, "sgn needs a source"); e = "sign(" + s[0] + ")"; }
    else if (op == "sincos") { if (s.empty()) return Fail(i, "sincos needs a source"); e = "float4(cos((" + s[0] + ").w), sin((" + s[0] + ").w), 0, 0)"; }
    else if (op == "lit") {
      if (!need(1)) return false;
      // The third component is 0 unless x is positive. The power's base is held at 0 or above and
      // its exponent within -128 to 128, which keeps pow inside its defined range for negative
      // input.
      std::string x = "(" + s[0] + ")";
      e = "float4(1, max(" + x + ".x, 0), " + x + ".x > 0 ? pow(max(" + x + ".y, 0), clamp(" + x +
          ".w, -128, 128)) : 0, 1)";
    } else if (op == "dst") {
      if (!need(2)) return false;
      e = "float4(1, (" + s[0] + ").y * (" + s[1] + ").y, (" + s[0] + ").z, (" + s[1] + ").w)";
    } else if (op == "m4x4" || op == "m4x3" || op == "m3x4" || op == "m3x3" || op == "m3x2") {
      if (!need(2)) return false;
      // The second digit of the opcode is the number of rows and the first the width of the dot
      // products: m4x3 makes three four-component products and m3x4 four three-component ones.
      // Components past the last row are 0.
      int rows = op[3] - '0';
      bool three = op[1] == '3';
      // The second operand names the first of `rows` consecutive registers.
      std::string base = Lower(i.args[2]);
      const bool relativeBase = base.compare(0, 2, "c[") == 0 && base.back() == ']';
      if ((!relativeBase && base.find_first_of(".-_[") != std::string::npos) || base[0] != 'c')
        return Fail(i, op + " with operand '" + i.args[2] + "' has no translation");
      int c0 = std::atoi(base.c_str() + 1);
      e = "float4(";
      for (int k = 0; k < 4; ++k) {
        if (k) e += ", ";
        if (k >= rows) { e += "0"; continue; }
        std::string row;
        if (!relativeBase) row = Constant(c0 + k);
        else if (!Relative(i, base.substr(0, base.size() - 1) + "+" + std::to_string(k) + "]", &row)) return false;
        e += three ? "dot((" + s[0] + ").xyz, (" + row + ").xyz)" : "dot(" + s[0] + ", " + row + ")";
      }
      e += ")";
    } else if (op == "dsx" || op == "dsy") {
      if (!need(1)) return false;
      e = std::string(op == "dsx" ? "ddx(" : "ddy(") + s[0] + ")";
    } else if (op == "texcrd") {
      // ps_1_4: the coordinates as a colour (x, y, z; w is 1).
      if (!need(1)) return false;
      e = "float4((" + s[0] + ").xyz, 1)";
    } else if (op == "setp") {
      // The comparison is the first suffix, as in setp_gt. The float4 cast turns the outcome into
      // 1 or 0 per component, the form in which Predicate tests p0.
      std::string cmp = i.mods.empty() ? "" : Comparison(i.mods[0]);
      if (!need(2) || cmp.empty()) return Fail(i, "setp needs a comparison (_gt, _lt, ...) and two sources");
      e = "float4(" + s[0] + cmp + s[1] + ")";
    } else if (op == "bem") {
      // bem rN.rg, s0, s1 (ps_1_4): s0 moved by stage N's matrix times s1's red and green.
      if (!need(2)) return false;
      if (mask != "xy") return Fail(i, "bem writes .rg");
      bump = true;
      // The number of the destination register picks the stage's matrix, so bem r1.rg uses entry
      // 1.
      const std::string mat = std::string(kBumpEnvMat) + "[" + std::to_string(std::atoi(reg.c_str() + 1)) + "]";
      e = "float4((" + s[0] + ").x + " + mat + ".x * (" + s[1] + ").x + " + mat + ".z * (" + s[1] + ").y, (" + s[0] +
          ").y + " + mat + ".y * (" + s[1] + ").x + " + mat + ".w * (" + s[1] + ").y, 0, 0)";
    } else if (op == "texldd") {
      // texldd dst, coordinate, sampler, ddx, ddy
      if (s.size() != 4 || s[1][0] != 's') return Fail(i, "texldd needs a coordinate, a sampler and two gradients");
      const int n = std::atoi(s[1].c_str() + 1);
      const std::string kind = SamplerKind(n), sm = SamplerName(n);
      // A 2d lookup takes two coordinates, cube and volume three. The gradients are cut the same
      // way, because HLSL wants them as wide as the coordinate.
      const std::string sw = kind == "2d" ? ".xy" : ".xyz";
      e = SampleFunction(kind) + "grad(" + sm + ", (" + s[0] + ")" + sw + ", (" + s[2] + ")" + sw + ", (" + s[3] + ")" +
          sw + ")";
    } else if (op == "texld" || op == "texldp" || op == "texldb" || op == "texldl" || (op == "tex" && major >= 2)) {
      int n = 0;
      std::string coord;
      if (major == 1) {  // ps_1_4: texld r0, t0 samples stage 0 (the destination's number)
        if (s.size() != 1) return Fail(i, "texld needs a coordinate");
        n = std::atoi(reg.c_str() + 1);
        coord = s[0];
      } else {
        if (s.size() != 2 || s[1][0] != 's') return Fail(i, op + " needs a coordinate and a sampler");
        n = std::atoi(s[1].c_str() + 1);
        coord = s[0];
      }
      std::string sm = SamplerName(n);
      if (sm.empty()) return Fail(i, "no sampler on stage " + std::to_string(n));
      std::string type = SamplerKind(n);
      std::string fn = SampleFunction(type);
      // The proj, bias and lod forms take all four components, as w carries the divisor, the bias
      // or the level. The plain form below is cut to the width its sampler needs.
      if (op == "texldp") e = fn + "proj(" + sm + ", " + coord + ")";
      else if (op == "texldb") e = fn + "bias(" + sm + ", " + coord + ")";
      else if (op == "texldl") e = fn + "lod(" + sm + ", " + coord + ")";
      else e = fn + "(" + sm + ", (" + coord + ")" + (type == "2d" ? ".xy" : ".xyz") + ")";
    } else {
      return Fail(i, "instruction '" + op + "' has no translation");
    }
    // Result modifiers: scale, then saturate.
    for (auto& m : i.mods) {
      if (m == "x2") e = "2 * (" + e + ")";
      else if (m == "x4") e = "4 * (" + e + ")";
      else if (m == "x8") e = "8 * (" + e + ")";
      else if (m == "d2") e = "(" + e + ") / 2";
      else if (m == "d4") e = "(" + e + ") / 4";
      else if (m == "d8") e = "(" + e + ") / 8";
      else if (m == "sat") continue;
      else if (m == "pp" || m == "centroid") continue;
      else if (op == "setp" && !Comparison(m).empty()) continue;
      else return Fail(i, "instruction modifier '_" + m + "' has no translation");
    }
    // A second pass, so that saturate ends up around the scaling whatever order the suffixes were
    // written in: mul_sat_x2 still gives saturate(2 * (...)).
    for (auto& m : i.mods)
      if (m == "sat") e = "saturate(" + e + ")";
    // Writes to the address register round (mova) or truncate towards minus infinity (mov).
    if (reg == "a0") e = op == "mova" ? "round(" + e + ")" : "floor(" + e + ")";
    std::string lhs = mask.empty() ? reg : reg + "." + mask;
    // The four-wide result takes the same mask as the target, so components keep their places:
    // `mov r0.yz, r1` writes r0.yz = (r1).yz.
    std::string rhs = mask.empty() ? "(" + e + ")" : "(" + e + ")." + mask;
    if (!i.predicate.empty()) {
      // A predicated write keeps the components whose predicate is clear.
      std::string cond;
      if (!Predicate(i, i.predicate, &cond)) return false;
      // The condition has to be as wide as the masked value, since the conditional picks per
      // component. `(p0) mov r0.xy, r1` reads back r0.xy for those components whose predicate is
      // 0.
      if (!mask.empty()) cond = "(" + cond + ")." + mask;
      rhs = "(" + cond + " ? " + rhs + " : " + lhs + ")";
    }
    body += "  " + lhs + " = " + rhs + ";\n";
    return true;
  }

  // ---- flow control: structured in the assembly, so it maps onto HLSL blocks -------------
  std::map<int, std::string> intDefs, boolDefs;  // defi / defb
  std::vector<std::string> blocks;               // open rep/loop/if, innermost last
  // Numbers the loop variables. It only grows, so nested loops, and a subroutine inlined twice, do
  // not reuse a name.
  int loops = 0;
  std::map<std::string, std::vector<Instr>> labels;  // subroutine bodies, inlined where called
  // Subroutines are pasted in at the call, so a label that calls itself would expand without end;
  // call and callnz stop it at a depth of 4.
  int inlineDepth = 0;
  // Integer registers get their values from defi alone. One that was not defined reads as zeros,
  // which makes rep and loop run no times.
  std::string IntConstant(const std::string& reg) {
    auto d = intDefs.find(std::atoi(reg.c_str() + 1));
    return d != intDefs.end() ? d->second : "int4(0, 0, 0, 0)";
  }
  // As with the integers, the value comes from defb alone; an undefined register is false and its
  // branch is not taken.
  std::string BoolConstant(const std::string& reg) {
    auto d = boolDefs.find(std::atoi(reg.c_str() + 1));
    return d != boolDefs.end() ? d->second : "false";
  }
  // Gives the operator with a space on both sides, ready to paste. Callers also use the empty
  // result as the test for a suffix that is no comparison.
  static std::string Comparison(const std::string& mod) {
    return mod == "gt" ? " > " : mod == "lt" ? " < " : mod == "ge" ? " >= " : mod == "le" ? " <= "
           : mod == "eq" ? " == " : mod == "ne" ? " != " : "";
  }
  bool Flow(const Instr& i) {
    const std::string& op = i.op;
    // Gives operand k in lower case when it is a register of the wanted kind, such as i0 or b3,
    // else an empty string. That lets callers try another reading of the operand.
    auto reg = [&](size_t k, char kind) {
      std::string r = k < i.args.size() ? Lower(i.args[k]) : "";
      return r.size() >= 2 && r[0] == kind && std::isdigit(static_cast<unsigned char>(r[1])) ? r : std::string();
    };
    auto compare = [&](std::string* cond) {
      std::string a, b, cmp = i.mods.empty() ? "" : Comparison(i.mods[0]);
      // Only x of both sides is compared, since a branch needs one answer; a source swizzle such
      // as r0.w has already moved the wanted component there.
      if (cmp.empty() || i.args.size() != 2 || !Source(i, i.args[0], &a) || !Source(i, i.args[1], &b))
        return Fail(i, "'" + op + "' needs a comparison (_gt, _lt, ...) and two sources");
      *cond = "(" + a + ").x" + cmp + "(" + b + ").x";
      return true;
    };
    if (op == "rep") {
      std::string r = reg(0, 'i');
      if (r.empty()) return Fail(i, "rep needs an integer register");
      std::string n = "dp_rep" + std::to_string(loops++);
      // The count is held to 0..255, so a negative one runs no times. With `defi i0, 3, 0, 0, 0`
      // the body runs three times. The [loop] attribute asks the compiler for a real loop instead
      // of an unrolled one.
      body += "  [loop] for (int " + n + " = 0; " + n + " < clamp(" + IntConstant(r) + ".x, 0, 255); ++" + n + ") {\n";
      blocks.push_back("rep");
      return true;
    }
    if (op == "loop") {
      // loop aL, iN: iN.x iterations, aL from iN.y in steps of iN.z.
      std::string r = reg(1, 'i');
      if (i.args.empty() || Lower(i.args[0]) != "al" || r.empty()) return Fail(i, "loop needs aL and an integer register");
      std::string n = "dp_loop" + std::to_string(loops++), c = IntConstant(r);
      // Two braces are opened, the outer one giving this loop its own aL that hides the one of an
      // enclosing loop; endloop closes both. With i0 = (3, 2, 4, 0) aL takes the values 2, 6 and
      // 10.
      body += "  { int aL = " + c + ".y;\n  [loop] for (int " + n + " = 0; " + n + " < clamp(" + c + ".x, 0, 255); ++" +
              n + ", aL += " + c + ".z) {\n";
      blocks.push_back("loop");
      return true;
    }
    if (op == "if") {
      std::string cond;
      if (i.mods.empty()) {
        std::string r = reg(0, 'b');
        if (!r.empty()) cond = BoolConstant(r);
        else if (i.args.empty() || !Predicate(i, i.args[0], &cond))
          return Fail(i, "if needs a boolean register, a predicate or a comparison");
        else cond = "any(" + cond + ")";
      } else if (!compare(&cond)) {
        return false;
      }
      body += "  if (" + cond + ") {\n";
      blocks.push_back("if");
      return true;
    }
    if (op == "else") {
      if (blocks.empty() || blocks.back() != "if") return Fail(i, "else without if");
      // Renaming the open block makes a second else fail, while endif accepts either name.
      blocks.back() = "else";
      body += "  } else {\n";
      return true;
    }
    if (op == "endif" || op == "endrep" || op == "endloop") {
      // What follows "end" is the kind of block to close: endrep needs "rep" on top of the stack.
      // A wrong nesting is reported here with its line instead of giving unbalanced braces.
      std::string want = op.substr(3);
      bool ok = !blocks.empty() && (blocks.back() == want || (want == "if" && blocks.back() == "else"));
      if (!ok) return Fail(i, op + " without its " + want);
      blocks.pop_back();
      body += want == "loop" ? "  } }\n" : "  }\n";
      return true;
    }
    if (op == "break" || op == "breakc") {
      bool inLoop = false;
      for (auto& b : blocks) inLoop |= b == "rep" || b == "loop";
      if (!inLoop) return Fail(i, "break outside rep or loop");
      if (i.mods.empty()) {
        body += "  break;\n";
        return true;
      }
      std::string cond;
      if (!compare(&cond)) return false;
      body += "  if (" + cond + ") break;\n";
      return true;
    }
    if (op == "call" || op == "callnz") {
      // The body is translated afresh for each call, with the definitions and open blocks in force
      // at that point, so a break in a subroutine may leave the caller's loop.
      std::string l = i.args.empty() ? "" : Lower(i.args[0]);
      auto it = labels.find(l);
      if (it == labels.end()) return Fail(i, "call of an unknown label '" + l + "'");
      if (inlineDepth >= 4) return Fail(i, "calls nested too deeply");
      if (op == "callnz") {
        std::string r = reg(1, 'b'), cond;
        if (!r.empty()) cond = BoolConstant(r);
        else if (i.args.size() < 2 || !Predicate(i, i.args[1], &cond)) return Fail(i, "callnz needs a boolean register");
        else cond = "any(" + cond + ")";
        body += "  if (" + cond + ") {\n";
      }
      ++inlineDepth;
      for (auto& sub : it->second)
        if (!Instruction(sub)) return false;
      --inlineDepth;
      if (op == "callnz") body += "  }\n";
      return true;
    }
    // label and ret are taken apart before the instructions run (see Run).
    return Fail(i, "'" + op + "' outside a subroutine");
  }

  // A predicate operand (`p0`, `!p0.x`) as a bool4 expression.
  bool Predicate(const Instr& i, std::string a, std::string* out) {
    // "!p0.x" becomes (p0.xxxx == 0) and "p0" becomes (p0.xyzw != 0). A short swizzle repeats its
    // last letter, as for sources, so the result is always a bool4.
    a = Lower(a);
    bool negate = !a.empty() && a[0] == '!';
    if (negate) a.erase(0, 1);
    std::string swz = "xyzw";
    size_t dot = a.find('.');
    if (dot != std::string::npos) swz = a.substr(dot + 1), a.erase(dot);
    if (a != "p0" || swz.empty() || swz.size() > 4 || swz.find_first_not_of("xyzwrgba") != std::string::npos)
      return Fail(i, "predicate '" + a + "' has no translation");
    for (char& c : swz) c = c == 'r' ? 'x' : c == 'g' ? 'y' : c == 'b' ? 'z' : c == 'a' ? 'w' : c;
    while (swz.size() < 4) swz += swz.back();
    // Reading p0 is enough to declare it; until a setp writes it the predicate is clear in all
    // components.
    temps.insert("p0");
    *out = "(p0." + swz + (negate ? " == 0)" : " != 0)");
    return true;
  }

  // c[a0.x + n], c[aL + n]: a constant read through an address register.
  bool relative = false;
  bool Relative(const Instr& i, const std::string& a, std::string* out) {
    // Takes one address register plus any number of literal terms: c[a0.y+2+1] gives index
    // int(a0.y) and offset 3. aL and a0 may come before or after the numbers.
    size_t open = a.find('['), close = a.rfind(']');
    if (a.substr(0, open) != "c" || close == std::string::npos || close < open)
      return Fail(i, "relative addressing '" + a + "' has no translation");
    std::string inside;
    for (char ch : a.substr(open + 1, close - open - 1))
      if (!std::isspace(static_cast<unsigned char>(ch))) inside += ch;
    std::string index;
    int offset = 0;
    std::stringstream terms(inside);
    std::string term;
    while (std::getline(terms, term, '+')) {
      if (term.empty()) continue;
      if (std::isdigit(static_cast<unsigned char>(term[0]))) offset += std::atoi(term.c_str());
      else if (term == "al") index = "aL";
      else if (term.compare(0, 2, "a0") == 0 && (term.size() == 2 || term.size() == 4) && term.find_first_not_of("a0.xyzw") == std::string::npos)
        index = "int(a0." + std::string(1, term.size() == 4 ? term[3] : 'x') + ")", temps.insert("a0");
      else return Fail(i, "relative addressing '" + a + "' has no translation");
    }
    // At least one address register is required; a plain number in brackets was already turned
    // into a direct register by Split.
    if (index.empty()) return Fail(i, "relative addressing '" + a + "' has no translation");
    relative = true;
    // The index is cast to unsigned, so a negative one becomes huge and fails the range test,
    // reading zero. min keeps the array access itself inside dp_c as well, for the case that both
    // sides of the conditional are evaluated.
    std::string at = "(" + index + " + " + std::to_string(offset) + ")";
    // Registers past the ones the shader has read as zero.
    *out = "((uint)" + at + " < " + std::string(kRelativeCount) + " ? dp_c[min((uint)" + at + ", " +
           kRelativeCount + " - 1)] : float4(0, 0, 0, 0))";
    return true;
  }
  // Stands in body for the size of dp_c, which is known only after all definitions have been
  // translated. Run replaces it with a number such as 11u.
  static constexpr const char* kRelativeCount = "DP_RELATIVE_COUNT";

  // The ps_1_x texture-address instructions that compute coordinates from registers.
  bool bump = false;  // reads the bump-mapping matrices
  std::vector<std::string> rows;  // dot products of the texm3x2pad / texm3x3pad before this one
  // Numbers the dp_rowN variables over the whole shader, so several matrix groups do not clash.
  int scalars = 0;
  // In these instructions the number of the destination register tN decides three things: the
  // coordinates read (i.tN_in), the stage sampled and the local written (dp_tN). The texm family
  // works as a group, where the pad instructions only add to rows and the last one uses them.
  bool TextureOp(const Instr& i) {
    const std::string& op = i.op;
    // Accepts tN only, and records both its input and its local, as the texts built below name the
    // two of them.
    auto coordReg = [&](const std::string& a, int* n) {
      std::string t = Lower(a);
      if (t.size() < 2 || t[0] != 't' || !std::isdigit(static_cast<unsigned char>(t[1]))) return false;
      *n = std::atoi(t.c_str() + 1);
      inputs[t] = "TEXCOORD" + std::to_string(*n);
      temps.insert("dp_" + t);
      return true;
    };
    if (op == "texdepth") {
      // texdepth r5: the depth is r5.r / r5.g.
      if (i.args.size() != 1 || Lower(i.args[0]) != "r5") return Fail(i, "texdepth writes r5");
      outputs["odepth"] = "DEPTH";
      temps.insert("dp_odepth");
      temps.insert("r5");
      // A zero divisor gives depth 1 instead of a division by zero, and other results are held to
      // 0..1.
      body += "  dp_odepth = (r5.y == 0 ? 1.0 : saturate(r5.x / r5.y)).xxxx;\n";
      return true;
    }
    int m = 0;
    if (i.args.empty() || !coordReg(i.args[0], &m)) return Fail(i, op + " needs a texture register");
    const std::string dst = "dp_t" + std::to_string(m);
    std::string src;
    if (i.args.size() < 2 || !Source(i, i.args[1], &src)) return Fail(i, op + " needs a source register");
    const std::string tc = "i.t" + std::to_string(m) + "_in";
    auto sample = [&](const std::string& coord, int dims) {
      std::string sm = SamplerName(m);
      std::string kind = SamplerKind(m);
      std::string c = dims == 2 ? "float2(" + coord + ")" : "float3(" + coord + ")";
      // The instruction gives two or three coordinates and the sampler may want the other number:
      // a 2d sampler takes the first two, a cube or volume sampler gets 0 as its third.
      if (kind == "2d" && dims == 3) c = "(" + c + ").xy";
      if (kind != "2d" && dims == 2) c = "float3(" + coord + ", 0)";
      body += "  " + dst + " = " + SampleFunction(kind) + "(" + sm + ", " + c + ");\n";
    };
    if (op == "texbem" || op == "texbeml") {
      // The coordinates of stage m moved by the stage's 2 x 2 matrix times the source's red
      // and green (a signed offset map), texbeml then scales by the source's blue.
      bump = true;
      const std::string mat = std::string(kBumpEnvMat) + "[" + std::to_string(m) + "]";
      std::string s2 = "(" + src + ")";
      // Row-wise that is u + M.x * r + M.z * g and v + M.y * r + M.w * g. With M = (0.1, 0, 0,
      // 0.1), r = 0.5 and g = -1, u moves by 0.05 and v by -0.1.
      sample(tc + ".x + " + mat + ".x * " + s2 + ".x + " + mat + ".z * " + s2 + ".y, " + tc + ".y + " + mat + ".y * " +
                 s2 + ".x + " + mat + ".w * " + s2 + ".y",
             2);
      if (op == "texbeml") {
        const std::string l = std::string(kBumpEnvL) + "[" + std::to_string(m) + "]";
        // The factor is blue * L.x + L.y, held to 0..1. It has to follow the lookup, as it scales
        // the colour just sampled, and it leaves alpha alone.
        body += "  " + dst + ".rgb *= saturate(" + s2 + ".z * " + l + ".x + " + l + ".y);\n";
      }
      return true;
    }
    if (op == "texdp3" || op == "texdp3tex") {
      // The dot product of stage m's coordinates with the source: a value, or the u of a
      // one-dimensional lookup.
      std::string d = "dot(" + tc + ".xyz, (" + src + ").xyz)";
      if (op == "texdp3") body += "  " + dst + " = (" + d + ").xxxx;\n";
      else sample(d + ", 0", 2);
      return true;
    }
    if (op == "texreg2ar" || op == "texreg2gb" || op == "texreg2rgb") {
      std::string c = op == "texreg2ar" ? "(" + src + ").w, (" + src + ").x"
                      : op == "texreg2gb" ? "(" + src + ").y, (" + src + ").z"
                                          : "(" + src + ").x, (" + src + ").y, (" + src + ").z";
      sample(c, op == "texreg2rgb" ? 3 : 2);
      return true;
    }
    std::string name = "dp_row" + std::to_string(scalars++);
    // Each row is computed at once into its own variable, so a later change of the source register
    // does not alter a row already taken.
    body += "  float " + name + " = dot(" + tc + ".xyz, (" + src + ").xyz);\n";
    rows.push_back(name);
    if (op == "texm3x2pad" || op == "texm3x3pad") return true;
    // A texm3x2 group needs two rows and a texm3x3 group three, counting the one just added. For
    // `texm3x3pad t1`, `texm3x3pad t2`, `texm3x3tex t3` the last finds exactly three. Clearing
    // rows afterwards lets a new group start.
    const size_t need = op.compare(0, 7, "texm3x2") == 0 ? 2 : 3;
    if (rows.size() != need) return Fail(i, op + " does not follow its pad instructions");
    const std::vector<std::string> r3 = rows;
    rows.clear();
    std::string v = r3[0] + ", " + r3[1] + (need == 3 ? ", " + r3[2] : std::string());
    if (op == "texm3x2tex") {
      sample(v, 2);
    } else if (op == "texm3x2depth") {
      outputs["odepth"] = "DEPTH";
      temps.insert("dp_odepth");
      body += "  dp_odepth = (" + r3[1] + " == 0 ? 1.0 : saturate(" + r3[0] + " / " + r3[1] + ")).xxxx;\n";
    } else if (op == "texm3x3tex") {
      sample(v, 3);
    } else if (op == "texm3x3") {
      body += "  " + dst + " = float4(" + v + ", 1);\n";
    } else if (op == "texm3x3spec" || op == "texm3x3vspec") {
      // The eye vector reflected about the normal the three rows computed.
      std::string eye;
      if (op == "texm3x3spec") {
        if (i.args.size() < 3 || !Source(i, i.args[2], &eye)) return Fail(i, op + " needs an eye-vector constant");
        eye = "(" + eye + ").xyz";
      } else {
        // Without a constant the eye vector comes from the w of the three stages in the group: for
        // t3 these are t1, t2 and t3.
        eye = "float3(i.t" + std::to_string(m - 2) + "_in.w, i.t" + std::to_string(m - 1) + "_in.w, " + tc + ".w)";
      }
      std::string n = "float3(" + v + ")";
      std::string r = name + "_r";
      // Dividing by the squared length means the normal need not be a unit vector, and the 1e-20
      // avoids a division by zero. With n = (0, 0, 2) and eye = (1, 0, 1) it is 2 * n * 2 / 4 -
      // eye = (-1, 0, 1).
      body += "  float3 " + r + " = 2 * " + n + " * dot(" + n + ", " + eye + ") / max(dot(" + n + ", " + n +
              "), 1e-20) - " + eye + ";\n";
      sample(r + ".x, " + r + ".y, " + r + ".z", 3);
    } else {
      return Fail(i, "instruction '" + op + "' has no translation");
    }
    return true;
  }

  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  // Appends the finished function to *hlsl and puts its name in *entry. On failure neither is
  // touched, and error and errorLine tell why. The instructions go first and the declarations
  // after, since only the translated body shows what has to be declared.
  bool Run(std::string* hlsl, std::string* entry) {
    std::vector<Instr> ins = Split(b.asmText);
    if (ins.empty()) return error = "empty asm block", false;
    // The version token comes first and is not translated; it sets vertex, major and minor, on
    // which most choices in Register and Instruction depend, so this has to come before any
    // instruction.
    const std::string& v = ins[0].op;
    const ShaderProfile version = ReadShaderProfile(v);
    if (version.stage == ProfileStage::kNone || !version.hasMinor) {
      errorLine = ins[0].line;
      error = "asm block does not begin with a shader version";
      return false;
    }
    vertex = version.stage == ProfileStage::kVertex;
    major = version.major;
    minor = version.minor;
    bool known = vertex ? (major == 1 && minor == 1) || major == 2 || major == 3
                        : (major == 1 && minor >= 1 && minor <= 4) || major == 2 || major == 3;
    if (!known) {
      errorLine = ins[0].line;
      error = "shader version '" + v + "' is not supported";
      return false;
    }
    // Messages of the compiler about an instruction name its line in the file.
    const std::string lineTag = "\"" + b.loc.file + "\"\n";
    // Subroutines (`label lN ... ret` after the main program's `ret`) are set aside and
    // inlined where they are called.
    std::vector<Instr> main;
    // Collected before anything is translated, because a call stands ahead of the label it names.
    // A subroutine ends at its ret or at the next label; in that case the index steps back so that
    // the loop's own increment lands on the label again.
    for (size_t k = 1; k < ins.size(); ++k) {
      if (ins[k].op == "label") {
        std::string l = ins[k].args.empty() ? "" : Lower(ins[k].args[0]);
        std::vector<Instr>& sub = labels[l];
        for (++k; k < ins.size() && ins[k].op != "ret" && ins[k].op != "label"; ++k) sub.push_back(ins[k]);
        if (k < ins.size() && ins[k].op == "label") --k;
        continue;
      }
      if (ins[k].op == "ret") continue;  // the end of the main program
      main.push_back(ins[k]);
    }
    for (auto& in : main) {
      body += "#line " + std::to_string(b.asmLine + in.line - 1) + " " + lineTag;
      if (!Instruction(in)) return false;
    }
    // A block left open would unbalance the braces of the function, so it is reported here at the
    // last instruction of the main program.
    if (!blocks.empty()) {
      errorLine = main.empty() ? ins[0].line : main.back().line;
      error = "'" + blocks.back() + "' is not closed";
      return false;
    }
    // In ps_1_x the colour result is whatever r0 holds at the end; there is no output register for
    // it.
    if (!vertex && major < 2 && !temps.count("r0")) {
      error = "pixel shader never writes r0";
      return false;
    }
    // The function: inputs and outputs by semantic, temporaries zeroed.
    std::string name = "dp_asm_" + std::to_string(std::hash<std::string>{}(b.asmText + b.profile) & 0xffffffff);
    // The constant register numbers are part of the name, so the same text bound to other
    // registers becomes a function of its own.
    for (auto& c : b.asmConstants) name += "_" + std::to_string(c.reg);
    std::string in = "struct " + name + "_in {\n", out = "struct " + name + "_out {\n";
    for (auto& kv : inputs) {
      // The suffix keeps the raw coordinates of a ps_1_x register (i.t0_in) apart from its local
      // value (dp_t0).
      bool tex1 = !vertex && major < 2 && kv.first[0] == 't';
      in += "  float4 " + kv.first + (tex1 ? "_in" : "") + " : " + kv.second + ";\n";
    }
    if (!vertex && major < 2) outputs["r0"] = "COLOR0";
    for (auto& kv : outputs) {
      std::string sem = kv.second == "POSITION0" ? "POSITION" : kv.second;
      out += std::string("  ") + (sem == "DEPTH" ? "float " : "float4 ") + kv.first + " : " + sem + ";\n";
    }
    in += "  float4 dp_unused : TEXCOORD15;\n};\n";
    out += "};\n";
    std::string decls;
    if (bump) decls += "float4 " + std::string(kBumpEnvMat) + "[8];\nfloat4 " + kBumpEnvL + "[8];\n";
    for (int n : deviceStages) {
      // The same default as in SamplerKind, so the declared type fits the sampling function
      // already written into body.
      std::string type = samplerType.count(n) ? samplerType[n] : "2d";
      decls += std::string(type == "cube" ? "samplerCUBE " : type == "volume" ? "sampler3D " : "sampler2D ") +
               kAsmStageSampler + std::to_string(n) + " : register(s" + std::to_string(n) + ");\n";
    }
    // The structs and samplers have to stand before the function that names them. The line number
    // is set back to the start of the block, so messages about this generated part point there.
    std::string f = "\n#line " + std::to_string(b.asmLine) + " " + lineTag + decls + in + out + name + "_out " + name + "(" + name + "_in i) {\n  " + name + "_out o;\n";
    // HLSL demands that every output member has a value, while a shader may write only some
    // registers or components. r0 and odepth are left out because they are assigned at the end.
    for (auto& kv : outputs)
      if (kv.first != "r0" && kv.first != "odepth") f += "  o." + kv.first + " = 0;\n";
    // Zeroed for the same reason: a masked write fills part of a register, and the rest may be
    // read later.
    for (auto& t : temps) f += "  float4 " + t + " = 0;\n";
    // ps_1_x texture registers read their coordinates until a tex instruction writes them.
    if (!vertex && major < 2)
      for (auto& kv : inputs)
        if (kv.first[0] == 't') f += "  dp_" + kv.first + " = i." + kv.first + "_in;\n";
    if (relative) {
      // The constant registers as an array for reads through an address register: every
      // register up to the last one something sets.
      int count = 0;
      // Compares the text, so a register defined as exactly these zeros counts as unset; that
      // changes nothing, as reads past the end give zero as well. With c0 and c10 set the count is
      // 11. The limit of 256 matches the range that Register accepts.
      for (int n = 0; n < 256; ++n)
        if (Constant(n) != "float4(0, 0, 0, 0)") count = n + 1;
      // HLSL has no arrays of length 0, and the index expression subtracts 1 from the count.
      count = std::max(count, 1);
      f += "  float4 dp_c[" + std::to_string(count) + "];\n";
      for (int n = 0; n < count; ++n) f += "  dp_c[" + std::to_string(n) + "] = " + Constant(n) + ";\n";
      std::string n = std::to_string(count) + "u";
      // p stays at the place of the replacement; the search still ends, since the number put in
      // does not contain the placeholder.
      for (size_t p = 0; (p = body.find(kRelativeCount, p)) != std::string::npos;) body.replace(p, std::strlen(kRelativeCount), n);
    }
    f += body;
    // Copied after the body, so that r0 can be read and rewritten freely as a temporary until
    // then.
    if (!vertex && major < 2) f += "  o.r0 = r0;\n";
    if (outputs.count("odepth")) f += "  o.odepth = dp_odepth.x;\n";
    f += "  return o;\n}\n";
    *hlsl += f;
    *entry = name;
    return true;
  }
};

}  // namespace

// Runs the whole translation and throws the HLSL away, to learn whether the block can be
// translated. No effect source is given, so registers and samplers that depend on it get
// placeholders and cause no error. A binding without asm text passes. *why is written on failure
// only, with the line converted from the block to the file.
bool CheckAsm(const ShaderBinding& binding, std::string* why) {
  if (binding.asmText.empty()) return true;
  Translator t(binding);
  std::string hlsl, entry;
  if (t.Run(&hlsl, &entry)) return true;
  *why = FormatError(SourceLoc{binding.loc.file, binding.asmLine + t.errorLine - 1}, t.error);
  return false;
}

// The full translation, with the effect's parameters and samplers at hand for constants and
// stages. The function is appended to what *hlsl already holds; on failure *hlsl and *entry stay
// as they were and *error gets the message.
bool TranslateAsm(const ShaderBinding& binding, const EffectSource& source, std::string* hlsl, std::string* entry,
                  std::string* error) {
  Translator t(binding);
  t.src = &source;
  if (t.Run(hlsl, entry)) return true;
  *error = FormatError(SourceLoc{binding.loc.file, binding.asmLine + t.errorLine - 1}, t.error);
  return false;
}

}  // namespace fx
