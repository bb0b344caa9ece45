// platform/fx/effect_source: the effect-file front end (see the header).
#include "platform/fx/effect_source.h"

#include "platform/fx/const_eval.h"
#include "platform/fx/effect_lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <cmath>

namespace fx {


namespace {

// Largest number of elements an array (all its dimensions together) may have.
constexpr double kMaxArrayElements = 65536;

// ---- the parser ------------------------------------------------------------------------

bool IsDx9TextureType(const std::string& t) {
  return t == "texture" || t == "Texture" || t == "TEXTURE" || t == "texture1D" || t == "texture2D" ||
         t == "texture3D" || t == "textureCUBE" || t == "texture1d" || t == "texture2d" ||
         t == "texture3d" || t == "texturecube";
}
bool IsDx9SamplerType(const std::string& t) {
  return t == "sampler" || t == "sampler1D" || t == "sampler2D" || t == "sampler3D" || t == "samplerCUBE" ||
         t == "Sampler" || t == "SAMPLER";
}
bool IsSm4SamplerType(const std::string& t) { return t == "SamplerState" || t == "SamplerComparisonState"; }
bool IsSm4TextureType(const std::string& t) {
  return t.size() > 7 && t.compare(0, 7, "Texture") == 0;  // Texture2D, TextureCube, Texture2DArray, ...
}
bool IsShaderVarType(const std::string& t) {
  return t == "VertexShader" || t == "PixelShader" || t == "vertexshader" || t == "pixelshader";
}
bool IsStateObjectType(const std::string& t) {
  return t == "BlendState" || t == "DepthStencilState" || t == "RasterizerState" || t == "string";
}
bool IsModifier(const std::string& t) {
  static const std::set<std::string> kMods = {"static", "uniform", "extern", "shared", "const", "volatile",
                                              "row_major", "column_major", "inline", "precise",
                                              "nointerpolation", "groupshared", "snorm", "unorm"};
  return kMods.count(t) != 0;
}

struct Replacement {
  size_t begin, end;
  std::string text;
  std::vector<size_t> samplers;  // sampler declarations written here once their types are known
  // Parameters declared here, with their array brackets as written.
  std::vector<std::pair<std::string, std::string>> params;
};

class Parser {
 public:
  Parser(const std::string& text, const std::string& fileName, EffectSource* out)
      : text_(text), out_(out) {
    Tokenize(text, fileName, &t_, &files_);
  }

  bool Run(std::string* error) {
    if (!CheckNesting()) {
      *error = error_;
      return false;
    }
    while (t_[i_].kind != Tok::End) {
      if (!TopLevel()) {
        *error = error_;
        return false;
      }
    }
    ResolveShaderVars();
    CollectAsmConstants();
    FixSamplerTypes();
    FixSampledObjects();
    RewriteArrayCasts();
    RewriteLvalueConstructors();
    RegroupLocalInitialisers();
    RewriteLvalueLists();
    RewriteMatrixSwizzles();
    RewriteMatrixLerps();
    RewriteWrittenGlobals();
    MergeHalfOverloads();
    Emit();
    return true;
  }

 private:
  // Brackets, braces and runs of unary operators nested deeper than any real file does would
  // take the recursive parts of the front end and of the compiler down; refuse them here.
  bool CheckNesting() {
    int depth = 0, run = 0;
    // Brackets still open, and the files being read (an included file is left
    // when the tokens go back to a file further down this stack) with how
    // many brackets were open when each was entered. An included file that
    // ends inside a block it opened (most often a file cut short) is named
    // here; otherwise the error would surface at the includer's next line.
    std::vector<const Token*> open;
    std::vector<std::pair<int, size_t>> files = {{t_.empty() ? 0 : t_[0].file, 0}};
    for (const Token& t : t_) {
      if (t.kind != Tok::Directive && t.kind != Tok::End && t.file != files.back().first) {
        size_t k = files.size();
        while (k > 0 && files[k - 1].first != t.file) --k;
        if (k == 0) {
          files.push_back({t.file, open.size()});
        } else {
          for (size_t level = files.size(); level-- > k;)
            if (open.size() > files[level].second)
              return Fail(*open[files[level].second], "'" + open[files[level].second]->text +
                                                          "' is not closed before the end of this included file "
                                                          "(is the file cut short?)");
          files.resize(k);
        }
      }
      if (t.kind != Tok::Punct) {
        run = 0;
        continue;
      }
      const std::string& x = t.text;
      if (x == "(" || x == "[" || x == "{") {
        if (++depth > kMaxNesting)
          return Fail(t, "expression or block nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
        open.push_back(&t);
      } else if (x == ")" || x == "]" || x == "}") {
        if (depth > 0) --depth;
        if (!open.empty()) open.pop_back();
        if (open.size() < files.back().second) files.back().second = open.size();
      }
      if (x == "-" || x == "+" || x == "!" || x == "~") {
        if (++run > kMaxNesting)
          return Fail(t, "more than " + std::to_string(kMaxNesting) + " unary operators in a row");
      } else {
        run = 0;
      }
    }
    return true;
  }
  const Token& Cur() const { return t_[i_]; }
  bool Is(const char* p) const { return t_[i_].kind != Tok::End && t_[i_].text == p && t_[i_].kind != Tok::String; }
  SourceLoc Loc(const Token& t) const { return SourceLoc{files_[t.file], t.line}; }
  bool Fail(const Token& t, const std::string& msg) {
    error_ = FormatError(Loc(t), msg);
    return false;
  }
  bool Expect(const char* p) {
    if (!Is(p)) {
      const Token& t = Cur();
      return Fail(t, std::string("syntax error: expected '") + p + "' but found '" +
                         (t.kind == Tok::End ? std::string("end of file") : t.text) + "'");
    }
    ++i_;
    return true;
  }
  void SkipDirectives() {
    while (Cur().kind == Tok::Directive) ++i_;
  }
  // Index just past the bracket that closes the one at `open`.
  size_t MatchClose(size_t open) {
    unbalanced_ = false;
    const std::string o = t_[open].text;
    const char* c = o == "{" ? "}" : o == "(" ? ")" : o == "[" ? "]" : ">";
    int depth = 0;
    for (size_t k = open; t_[k].kind != Tok::End; ++k) {
      if (t_[k].kind != Tok::Punct) continue;
      if (t_[k].text == o) ++depth;
      else if (t_[k].text == c && --depth == 0) return k + 1;
    }
    unbalanced_ = true;
    return t_.size() - 1;  // the end token
  }
  bool SkipBalanced() {
    size_t e = MatchClose(i_);
    if (unbalanced_) return Fail(t_[i_], "syntax error: unbalanced '" + t_[i_].text + "'");
    i_ = e;
    return true;
  }
  std::string Join(size_t b, size_t e) const {
    std::string s;
    for (size_t k = b; k < e; ++k) {
      if (t_[k].kind == Tok::Directive) continue;
      if (!s.empty()) s += ' ';
      s += t_[k].text;
    }
    return s;
  }
  std::string Slice(size_t b, size_t e) const { return b < e ? text_.substr(t_[b].begin, t_[e - 1].end - t_[b].begin) : ""; }

  // `< type name = value; ... >`
  bool Annotations(std::vector<Annotation>* out) {
    if (!Is("<")) return true;
    size_t close = MatchClose(i_);
    ++i_;
    while (i_ + 1 < close) {
      Annotation a;
      size_t s = i_;
      while (i_ + 1 < close && !Is("=") && !Is(";")) ++i_;
      if (i_ - s >= 2) {
        a.type = Join(s, i_ - 1);
        a.name = t_[i_ - 1].text;
      }
      if (Is("=")) {
        ++i_;
        size_t v = i_;
        while (i_ + 1 < close && !Is(";")) ++i_;
        a.value = Join(v, i_);
      }
      if (Is(";")) ++i_;
      if (!a.name.empty()) out->push_back(a);
    }
    i_ = close;
    return true;
  }

  // `{ Name[i] = value; ... }` of a pass, a sampler_state or a state object.
  bool StateBlock(std::vector<StateAssignment>* out, PassDecl* pass) {
    if (!Expect("{")) return false;
    for (;;) {
      SkipDirectives();
      if (Is("}")) {
        ++i_;
        return true;
      }
      if (Cur().kind == Tok::End) return Fail(Cur(), "syntax error: unexpected end of file in a state block");
      if (Is(";")) {
        ++i_;
        continue;
      }
      if (Cur().kind != Tok::Ident) return Fail(Cur(), "syntax error: unexpected '" + Cur().text + "' in a state block");
      StateAssignment a;
      a.name = Cur().text;
      a.loc = Loc(Cur());
      ++i_;
      if (Is("(") && pass) {  // SetVertexShader(CompileShader(vs_4_0, F())); and kin
        size_t close = MatchClose(i_);
        size_t argsB = i_ + 1, argsE = close - 1;
        i_ = close;
        if (!Expect(";")) return false;
        ShaderBinding* target = a.name == "SetVertexShader" ? &pass->vertexShader
                                : a.name == "SetPixelShader" ? &pass->pixelShader : nullptr;
        if (target && !ShaderValue(argsB, argsE, a.loc, target)) return false;
        continue;  // other Set*State calls name state objects, which are not used
      }
      if (Is("[")) {
        ++i_;
        if (Cur().kind != Tok::Number) return Fail(Cur(), "syntax error: expected a state index");
        a.index = std::atoi(Cur().text.c_str());
        ++i_;
        if (!Expect("]")) return false;
      }
      if (!Expect("=")) return false;
      size_t vb = i_;
      int depth = 0;
      while (Cur().kind != Tok::End && !(depth == 0 && (Is(";") || Is("}")))) {
        if (Is("(") || Is("{")) ++depth;
        if (Is(")") || Is("}")) --depth;
        ++i_;
      }
      size_t ve = i_;
      if (!Expect(";")) return false;
      if (pass && (a.name == "VertexShader" || a.name == "PixelShader" || a.name == "vertexshader" ||
                   a.name == "pixelshader")) {
        bool vs = a.name[0] == 'V' || a.name[0] == 'v';
        if (!ShaderValue(vb, ve, a.loc, vs ? &pass->vertexShader : &pass->pixelShader)) return false;
        continue;
      }
      for (size_t k = vb; k < ve; ++k) {
        if (t_[k].kind == Tok::Directive) continue;
        const std::string& x = t_[k].text;
        if ((x == "<" || x == ">") && (k == vb || k + 1 == ve)) continue;  // Texture = <t>;
        if ((x == "(" && k == vb && t_[ve - 1].text == ")") || (x == ")" && k + 1 == ve && t_[vb].text == "("))
          continue;  // Texture = (t);
        a.value.push_back(x);
      }
      out->push_back(a);
    }
  }

  // `compile vs_3_0 F(args)`, `CompileShader(vs_4_0, F(args))`, `NULL`, or a shader variable.
  bool ShaderValue(size_t b, size_t e, const SourceLoc& loc, ShaderBinding* out) {
    *out = ShaderBinding();
    out->loc = loc;
    while (b < e && t_[b].text == "(" && t_[e - 1].text == ")") {
      ++b;
      --e;
    }
    if (b >= e) return true;
    const std::string& first = t_[b].text;
    if (first == "NULL" || first == "null" || first == "Null" || first == "0") return true;
    size_t k = b;
    if (first == "compile") {
      ++k;
    } else if (first == "CompileShader" && b + 1 < e && t_[b + 1].text == "(") {
      k = b + 2;
      --e;  // closing parenthesis of CompileShader
    } else if (first == "asm") {
      if (b + 1 >= e || t_[b + 1].text != "{") return Fail(t_[b], "syntax error: expected '{' after 'asm'");
      size_t close = MatchClose(b + 1);
      if (unbalanced_ || close > e) return Fail(t_[b], "syntax error: unbalanced '{' of an asm block");
      out->asmText = text_.substr(t_[b + 1].end, t_[close - 1].begin - t_[b + 1].end);
      out->asmLine = t_[b + 1].line;
      // The version is the first word of the block once `;` and `//` comments are skipped;
      // assemblers take it with dots as well (`vs.1.1`).
      std::string version;
      {
        std::istringstream lines(out->asmText);
        std::string line;
        while (version.empty() && std::getline(lines, line)) {
          line = line.substr(0, std::min(line.find(';'), line.find("//")));
          if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '#')
            continue;  // a #line directive
          line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                     line.end());
          version = line.substr(0, 6);
        }
      }
      auto isVersion = [](const std::string& x) {
        return x.size() >= 6 && (x[0] == 'v' || x[0] == 'p' || x[0] == 'V' || x[0] == 'P') &&
               (x[1] == 's' || x[1] == 'S') && (x[2] == '_' || x[2] == '.') &&
               std::isdigit(static_cast<unsigned char>(x[3])) && (x[4] == '_' || x[4] == '.');
      };
      if (!isVersion(version))
        return Fail(t_[b], "asm block does not begin with a shader version (vs_1_1 ... ps_3_0)");
      for (char& c : version) c = c == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out->profile = version;
      out->entry = "asm";
      out->present = true;
      return true;
    } else if (e - b == 1 && t_[b].kind == Tok::Ident) {
      out->entry = "$" + first;  // a VertexShader/PixelShader variable, resolved later
      out->present = true;
      return true;
    } else if (e - b >= 4 && t_[b].kind == Tok::Ident && t_[b + 1].text == "[" && t_[e - 1].text == "]") {
      out->entry = "$" + first;  // an element of a shader array, chosen when the pass begins
      out->selector = Join(b + 2, e - 1);
      out->present = true;
      return true;
    } else {
      return Fail(t_[b], "syntax error: expected 'compile' in a shader assignment");
    }
    if (k >= e || t_[k].kind != Tok::Ident) return Fail(t_[std::min(k, e)], "syntax error: expected a shader profile");
    out->profile = t_[k++].text;
    if (k < e && t_[k].text == ",") ++k;
    if (k >= e || t_[k].kind != Tok::Ident) return Fail(t_[std::min(k, e)], "syntax error: expected an entry point name");
    out->entry = t_[k++].text;
    if (k < e && t_[k].text == "(") {
      size_t close = MatchClose(k);
      size_t a = k + 1;
      int depth = 0;
      for (size_t j = k + 1; j + 1 <= close - 1; ++j) {
        const std::string& x = t_[j].text;
        if (x == "(" || x == "{" || x == "[") ++depth;
        if (x == ")" || x == "}" || x == "]") --depth;
        if (depth == 0 && x == ",") {
          out->args.push_back(Join(a, j));
          a = j + 1;
        }
      }
      if (a < close - 1) out->args.push_back(Join(a, close - 1));
    }
    out->present = true;
    return true;
  }

  // `technique [name] [<annotations>] { pass [name] [<annotations>] { ... } ... }`
  bool Technique() {
    size_t start = i_;
    TechniqueDecl tech;
    tech.loc = Loc(Cur());
    ++i_;
    SkipDirectives();
    if (Cur().kind == Tok::Ident) tech.name = t_[i_++].text;
    if (!Annotations(&tech.annotations)) return false;
    SkipDirectives();
    if (!Expect("{")) return false;
    for (;;) {
      SkipDirectives();
      if (Is("}")) {
        ++i_;
        break;
      }
      if (Cur().kind != Tok::Ident || (Cur().text != "pass" && Cur().text != "Pass"))
        return Fail(Cur(), "syntax error: expected 'pass' but found '" +
                               (Cur().kind == Tok::End ? std::string("end of file") : Cur().text) + "'");
      PassDecl pass;
      pass.loc = Loc(Cur());
      ++i_;
      SkipDirectives();
      if (Cur().kind == Tok::Ident) pass.name = t_[i_++].text;
      if (!Annotations(&pass.annotations)) return false;
      SkipDirectives();
      if (!StateBlock(&pass.states, &pass)) return false;
      tech.passes.push_back(std::move(pass));
    }
    if (Is(";")) ++i_;
    out_->techniques.push_back(std::move(tech));
    Blank(start, i_);
    return true;
  }

  void Blank(size_t b, size_t e, std::string text = "") {
    if (b < e) reps_.push_back({t_[b].begin, t_[e - 1].end, std::move(text), {}, {}});
  }

  bool TopLevel() {
    SkipDirectives();
    const Token& t = Cur();
    if (t.kind == Tok::End) return true;
    if (Is(";")) {
      ++i_;
      return true;
    }
    if (t.kind == Tok::Ident && (t.text == "technique" || t.text == "technique9" || t.text == "technique10" ||
                                 t.text == "technique11" || t.text == "Technique"))
      return Technique();
    if (t.kind == Tok::Ident && (t.text == "cbuffer" || t.text == "tbuffer" || t.text == "namespace")) {
      while (Cur().kind != Tok::End && !Is("{")) ++i_;
      if (Cur().kind == Tok::End) return Fail(t, "syntax error: expected '{'");
      if (!SkipBalanced()) return false;
      if (Is(";")) ++i_;
      return true;
    }
    if (t.kind == Tok::Ident && (t.text == "struct" || t.text == "typedef")) {
      // Kept as written; a struct declaration may declare variables after its body. Its
      // members are noted so that flat initialisers can be regrouped.
      if (t.text == "struct" && t_[i_ + 1].kind == Tok::Ident && t_[i_ + 2].text == "{") {
        std::vector<Member>& members = structs_[t_[i_ + 1].text];
        members.clear();
        size_t close = MatchClose(i_ + 2);
        for (size_t k = i_ + 3; k + 1 < close; ++k) {
          // `type name [N] : SEMANTIC ;` and `type a, b;`
          if (t_[k].kind != Tok::Ident || IsModifier(t_[k].text)) continue;
          std::string type = t_[k].text;
          size_t j = k + 1;
          while (j + 1 < close && t_[j].text != ";") {
            if (t_[j].kind == Tok::Ident && (t_[j - 1].text == "," || j == k + 1)) {
              Member m{type, t_[j].text, 0};
              if (t_[j + 1].text == "[" && T(j + 2).kind == Tok::Number && T(j + 3).text == "]")
                m.arraySize = std::atoi(T(j + 2).text.c_str());
              members.push_back(m);
            }
            if (t_[j].text == ":") ++j;  // a semantic is not a member
            ++j;
          }
          k = j;
        }
      }
      int depth = 0;
      while (Cur().kind != Tok::End) {
        if (Is("{")) ++depth;
        if (Is("}")) --depth;
        if (depth == 0 && Is(";")) break;
        ++i_;
      }
      return Expect(";");
    }
    return Declaration();
  }

  // A global declaration or a function.
  bool Declaration() {
    size_t start = i_;
    std::vector<std::string> mods;
    while (Cur().kind == Tok::Ident && IsModifier(Cur().text)) mods.push_back(t_[i_++].text);
    if (Cur().kind != Tok::Ident)
      return Fail(Cur(), "syntax error: unexpected '" + Cur().text + "'");
    size_t typeB = i_;
    std::string type = t_[i_++].text;
    if (Is("<") && (type == "vector" || type == "matrix" || IsSm4TextureType(type) || type == "Buffer")) {
      i_ = MatchClose(i_);
    }
    size_t typeE = i_;
    std::string typeText = Slice(typeB, typeE);
    bool isStatic = false, isConst = false;
    for (auto& m : mods) {
      isStatic |= m == "static";
      isConst |= m == "const";
    }
    if (Cur().kind != Tok::Ident) {
      // Something this front end does not model: keep it for the compiler to judge.
      while (Cur().kind != Tok::End && !Is(";")) {
        if (Is("{")) {
          if (!SkipBalanced()) return false;
          continue;
        }
        ++i_;
      }
      if (Is(";")) ++i_;
      return true;
    }
    if (t_[i_ + 1].text == "(" && t_[i_ + 1].kind == Tok::Punct) return Function(start, typeB);

    std::string replacement, constants;
    bool replace = false, rewriteConstants = false;
    std::vector<size_t> samplers;
    std::vector<std::pair<std::string, std::string>> params;
    for (;;) {
      Declarator d;
      if (!ParseDeclarator(&d, IsShaderVarType(type))) return false;
      if (isStatic || (isConst && !IsDx9TextureType(type) && !IsDx9SamplerType(type))) {
        // Constants compiled into the code; nothing for the application to set. Written
        // again only when their initialiser needs it (see Regroup and CallsFunction).
        std::string init = d.initB < d.initE ? Slice(d.initB, d.initE) : "";
        std::string grouped = d.initB < d.initE ? Regroup(typeText, d.arraySize, d.initB, d.initE) : "";
        bool deferred = isStatic && d.initB < d.initE && CallsFunction(d.initB, d.initE);
        std::string m;
        for (auto& x : mods)
          if (!(deferred && x == "const")) m += x + " ";
        constants += m + typeText + " " + d.name + d.arrayText + (d.semantic.empty() ? "" : " : " + d.semantic);
        if (deferred) {
          // A static initialised by calling functions runs its initialiser when the entry
          // point starts (the compiler library has been seen to crash on it at global scope).
          out_->prologue.push_back(d.name + " = " + init + ";");
          rewriteConstants = true;
        } else if (!grouped.empty()) {
          constants += " = " + grouped;
          rewriteConstants = true;
        } else if (!init.empty()) {
          constants += " = " + init;
        }
        constants += "; ";
      } else if (IsDx9TextureType(type)) {
        TextureDecl td{type, d.name, false, -1, d.annotations, d.loc};
        out_->textures.push_back(td);
        replace = true;
      } else if (IsDx9SamplerType(type) || IsSm4SamplerType(type)) {
        SamplerDecl sd;
        sd.type = type;
        sd.name = d.name;
        sd.registerIndex = d.registerIndex('s');
        sd.loc = d.loc;
        for (auto& st : d.states) {
          if (st.name == "Texture" || st.name == "texture" || st.name == "TEXTURE")
            sd.texture = st.value.empty() ? "" : st.value.back();
          else
            sd.states.push_back(st);
        }
        samplerArray_.push_back(d.arraySize);
        samplers.push_back(out_->samplers.size());
        out_->samplers.push_back(sd);
        replace = true;
      } else if (IsSm4TextureType(type)) {
        TextureDecl td{type, d.name, true, d.registerIndex('t'), d.annotations, d.loc};
        out_->textures.push_back(td);
        replacement += typeText + " " + d.name + d.arrayText + (d.registerText.empty() ? "" : " : " + d.registerText) + "; ";
        replace = true;
      } else if (IsShaderVarType(type)) {
        shaderVars_.push_back({d.name, d.shader});
        replace = true;
      } else if (IsStateObjectType(type)) {
        replace = true;
      } else {
        ParameterDecl p;
        p.type = typeText;
        p.name = d.name;
        p.semantic = d.semantic;
        p.arraySize = d.arraySize;
        p.registerIndex = d.registerIndex('c');
        p.hasInitializer = d.initB < d.initE;
        if (p.hasInitializer) {
          std::vector<double> v;
          if (EvaluateConstant(t_, d.initB, d.initE, &v)) p.initialValues = std::move(v);
        }
        p.annotations = d.annotations;
        p.loc = d.loc;
        out_->parameters.push_back(p);
        std::string m;
        for (auto& x : mods)
          if (x == "row_major" || x == "column_major" || x == "uniform") m += x + " ";
        replacement += m + typeText + " " + d.name + d.arrayText + "; ";
        params.push_back({d.name, d.arrayText});
        replace = true;
      }
      if (Is(",")) {
        ++i_;
        continue;
      }
      if (!Expect(";")) return false;
      break;
    }
    if (rewriteConstants) {
      replacement += constants;
      replace = true;
    }
    if (replace) {
      Blank(start, i_, replacement);
      reps_.back().samplers = std::move(samplers);
      reps_.back().params = std::move(params);
    }
    return true;
  }

  struct Declarator {
    std::string name;
    int arraySize = 0;
    std::string arrayText;
    std::string semantic;
    std::string registerText;  // "register(s2)"
    std::vector<Annotation> annotations;
    std::vector<StateAssignment> states;
    ShaderBinding shader;
    size_t initB = 0, initE = 0;
    SourceLoc loc;
    int registerIndex(char cls) const {
      // register(s3), register(ps, s3), register(t0)
      size_t p = registerText.find('(');
      for (size_t k = p == std::string::npos ? registerText.size() : p; k < registerText.size(); ++k) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(registerText[k])));
        if (c == cls && k + 1 < registerText.size() && std::isdigit(static_cast<unsigned char>(registerText[k + 1])))
          return std::atoi(registerText.c_str() + k + 1);
      }
      return -1;
    }
  };

  bool ParseDeclarator(Declarator* d, bool shaderList = false) {
    SkipDirectives();
    if (Cur().kind != Tok::Ident) return Fail(Cur(), "syntax error: expected a name but found '" + Cur().text + "'");
    d->name = Cur().text;
    d->loc = Loc(Cur());
    ++i_;
    while (Is("[")) {
      size_t close = MatchClose(i_);
      d->arrayText += Slice(i_, close);
      std::vector<double> v;
      if (close > i_ + 2 && EvaluateConstant(t_, i_ + 1, close - 1, &v) && v.size() == 1) {
        // Direct3D 9 shaders have at most a few thousand constant registers; anything
        // beyond this limit is a mistake, and the product must not overflow.
        double total = std::max(d->arraySize, 1) * v[0];
        if (!(v[0] >= 1 && v[0] == std::floor(v[0]) && total <= kMaxArrayElements))
          return Fail(t_[i_ + 1], "array size '" + Join(i_ + 1, close - 1) + "' of '" + d->name +
                                      "' is out of range (1 to " + std::to_string(kMaxArrayElements) + " elements)");
        d->arraySize = static_cast<int>(total);
      }
      i_ = close;
    }
    while (Is(":")) {
      ++i_;
      if (Cur().kind != Tok::Ident) return Fail(Cur(), "syntax error: expected a semantic after ':'");
      if ((Cur().text == "register" || Cur().text == "packoffset") && t_[i_ + 1].text == "(") {
        size_t close = MatchClose(i_ + 1);
        if (Cur().text == "register") d->registerText = Slice(i_, close);
        i_ = close;
      } else {
        d->semantic = t_[i_++].text;
      }
    }
    if (!Annotations(&d->annotations)) return false;
    if (Is("=")) {
      ++i_;
      SkipDirectives();
      if (Is("sampler_state") || (Cur().kind == Tok::Ident && Cur().text == "sampler_state")) {
        ++i_;
        return StateBlock(&d->states, nullptr);
      }
      if (Cur().text == "compile" || Cur().text == "CompileShader" || Cur().text == "asm") {
        size_t b = i_;
        int depth = 0;
        while (Cur().kind != Tok::End && !(depth == 0 && (Is(";") || Is(",")))) {
          if (Is("(") || Is("{")) ++depth;
          if (Is(")") || Is("}")) --depth;
          ++i_;
        }
        return ShaderValue(b, i_, d->loc, &d->shader);
      }
      if (shaderList && Is("{")) {  // VertexShader vs[2] = { compile ..., compile ... };
        size_t close = MatchClose(i_);
        if (unbalanced_) return Fail(Cur(), "syntax error: unbalanced '{'");
        size_t a = i_ + 1, last = close - 1;  // `last` is the closing brace
        int depth = 0;
        for (size_t k = i_ + 1; k <= last; ++k) {
          const std::string& x = t_[k].text;
          if (k < last && (x == "(" || x == "{" || x == "[")) ++depth;
          if (k < last && (x == ")" || x == "}" || x == "]")) --depth;
          if (k == last || (depth == 0 && x == ",")) {
            if (k > a) {
              ShaderBinding sb;
              if (!ShaderValue(a, k, Loc(t_[a]), &sb)) return false;
              d->shader.choices.push_back(sb);
            }
            a = k + 1;
          }
        }
        if (d->shader.choices.empty()) return Fail(Cur(), "empty shader array");
        d->shader.present = true;
        i_ = close;
        return true;
      }
      d->initB = i_;
      int depth = 0;
      while (Cur().kind != Tok::End && !(depth == 0 && (Is(";") || Is(",")))) {
        if (Is("(") || Is("{") || Is("[")) ++depth;
        if (Is(")") || Is("}") || Is("]")) --depth;
        ++i_;
      }
      d->initE = i_;
      return true;
    }
    if (Is("{")) return StateBlock(&d->states, nullptr);  // SamplerState s { ... };
    return true;
  }

  bool Function(size_t start, size_t typeB) {
    EffectSource::FunctionDecl f;
    f.returnType = Join(typeB, i_);
    f.name = Cur().text;
    f.loc = Loc(Cur());
    ++i_;
    size_t close = MatchClose(i_);
    size_t a = i_ + 1;
    int depth = 0;
    auto addParam = [&](size_t b, size_t e) {
      if (b >= e) return;
      EffectSource::FunctionDecl::Param p;
      p.text = Slice(b, e);
      size_t nameEnd = e;
      int dd = 0;
      for (size_t k = b; k < e; ++k) {
        const std::string& x = t_[k].text;
        if (x == "(" || x == "<") ++dd;
        if (x == ")" || x == ">") --dd;
        if (dd == 0 && (x == ":" || x == "=" || x == "[")) {
          nameEnd = k;
          break;
        }
      }
      for (size_t k = b; k < nameEnd; ++k)
        if (t_[k].kind == Tok::Ident) {
          if (t_[k].text == "uniform") p.isUniform = true;
          p.name = t_[k].text;
        }
      f.params.push_back(p);
    };
    for (size_t k = i_ + 1; k + 1 < close; ++k) {
      const std::string& x = t_[k].text;
      if (x == "(" || x == "[") ++depth;
      if (x == ")" || x == "]") --depth;
      if (depth == 0 && x == ",") {
        addParam(a, k);
        a = k + 1;
      }
    }
    addParam(a, close - 1);
    if (f.params.size() == 1 && f.params[0].name == "void" ) f.params.clear();
    // A uniform parameter is an ordinary copy inside the body: it may be written, and a
    // scalar argument widens to it. The compiler takes `uniform` as read-only, so it goes
    // (an entry point is called through a wrapper that keeps it; see PrepareEntryPoint).
    for (size_t k = i_ + 1; k + 1 < close; ++k)
      if (t_[k].kind == Tok::Ident && t_[k].text == "uniform") reps_.push_back({t_[k].begin, t_[k].end, "", {}, {}});
    i_ = close;
    while (Is(":")) {
      ++i_;
      if (Cur().kind == Tok::Ident) f.returnSemantic = t_[i_++].text;
    }
    SkipDirectives();
    Body body;
    body.name = f.name;
    body.start = start;
    for (size_t k = typeB; k < i_; ++k)  // the return type and the parameter types, for overloads
      if (t_[k].kind == Tok::Ident || t_[k].text == "," || t_[k].text == "(") body.signature += t_[k].text + " ";
    for (auto& p : f.params) body.params.insert(p.name);
    if (Is(";")) {
      ++i_;
    } else if (Is("{")) {
      body.open = i_;
      if (!SkipBalanced()) return false;
      body.close = i_;
    } else {
      return Fail(Cur(), "syntax error: unexpected '" + Cur().text + "' after a function header");
    }
    body.end = i_;
    bodies_.push_back(std::move(body));
    functionNames_.insert(f.name);
    out_->functions.push_back(std::move(f));
    return true;
  }

  // ---- rewrites for constructs the HLSL compiler does not take as the Direct3D 9 one does

  // The number of scalars of a basic type ("float3" 3, "half4x4" 16), 0 when not basic.
  static int Components(const std::string& type) {
    static const char* kBases[] = {"float", "half", "int", "uint", "bool", "double", "min16float", "min10float",
                                   "min16int", "min16uint", "dword", "DWORD"};
    if (type == "matrix") return 16;
    if (type == "vector") return 4;
    for (const char* b : kBases) {
      std::string base = b;
      if (type.compare(0, base.size(), base) != 0) continue;
      std::string rest = type.substr(base.size());
      if (rest.empty()) return 1;
      if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') return rest[0] - '0';
      if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' && rest[2] <= '4')
        return (rest[0] - '0') * (rest[2] - '0');
    }
    return 0;
  }

  // Scalars of a type with its array size; 0 when unknown (a struct counts its members).
  int Scalars(const std::string& type, int arraySize, int depth = 0) const {
    int one = Components(type);
    auto st = structs_.find(type);
    if (one == 0 && st != structs_.end() && depth < 8) {
      for (auto& m : st->second) {
        int n = Scalars(m.type, m.arraySize, depth + 1);
        if (n == 0) return 0;
        one += n;
      }
    }
    return one * std::max(arraySize, 1);
  }
  // The initialiser of `type` built from scalar items the way the compiler fills it.
  std::string Build(const std::string& type, int arraySize, const std::vector<std::string>& items, size_t* at) const {
    if (arraySize > 0) {
      std::string out = "{ ";
      for (int e = 0; e < arraySize; ++e) out += (e ? ", " : "") + Build(type, 0, items, at);
      return out + " }";
    }
    auto st = structs_.find(type);
    if (Components(type) == 0 && st != structs_.end()) {
      std::string out = "{ ";
      for (size_t m = 0; m < st->second.size(); ++m)
        out += (m ? ", " : "") + Build(st->second[m].type, st->second[m].arraySize, items, at);
      return out + " }";
    }
    int n = Components(type);
    if (n == 1) return items[(*at)++];
    std::string out = type + "(";
    for (int c = 0; c < n; ++c) out += (c ? ", " : "") + items[(*at)++];
    return out + ")";
  }

  // A brace list for an aggregate regrouped the way the Direct3D 9 compiler reads it: the
  // scalars fill the aggregate in order whatever braces stand between them
  // (`float4 t[2] = {1,0,0,1, 0,1,0,1}` -> `{float4(1,0,0,1), float4(0,1,0,1)}`, and arrays
  // of structs alike); "" when the initialiser is not such a list.
  std::string Regroup(const std::string& type, int arraySize, size_t b, size_t e) {
    bool aggregate = Components(type) > 1 || (Components(type) == 0 && structs_.count(type));
    if (!aggregate || e <= b + 1 || t_[b].text != "{" || MatchClose(b) != e) return "";
    std::vector<std::string> items;
    size_t a = b + 1;
    int depth = 0;
    auto flush = [&](size_t k) {
      if (k > a) items.push_back(Slice(a, k));
      a = k + 1;
    };
    for (size_t k = b + 1; k + 1 < e; ++k) {
      const std::string& x = t_[k].text;
      if (x == "{" || x == "}") {  // braces only group: what counts is the scalars' order
        if (depth == 0) flush(k);
        else if (x == "{") return "";
        continue;
      }
      if (x == "(" || x == "[") ++depth;
      if (x == ")" || x == "]") --depth;
      if (depth == 0 && x == ",") flush(k);
    }
    flush(e - 1);
    int need = Scalars(type, arraySize);
    if (need == 0 || items.size() != static_cast<size_t>(need)) return "";
    size_t at = 0;
    return Build(type, arraySize, items, &at);
  }

  // True when the initialiser calls a function of the file (not a type constructor).
  bool CallsFunction(size_t b, size_t e) const {
    for (size_t k = b; k + 1 < e; ++k)
      if (t_[k].kind == Tok::Ident && t_[k + 1].text == "(" && functionNames_.count(t_[k].text)) return true;
    return false;
  }

  // Parameters that a function body assigns to. The Direct3D 9 compiler gives each
  // invocation its own copy of such a parameter; here the copy is a static global filled
  // from the uniform when the entry point starts, and the bodies use the copy.
  void RewriteWrittenGlobals() {
    std::map<std::string, const ParameterDecl*> params;
    for (auto& p : out_->parameters) params[p.name] = &p;
    std::set<std::string> written;
    auto isWrite = [&](size_t k, size_t close) {
      if (k > 0 && (t_[k - 1].text == "." || (t_[k - 1].text == "+" && k > 1 && t_[k - 2].text == "+") ||
                    (t_[k - 1].text == "-" && k > 1 && t_[k - 2].text == "-")))
        return t_[k - 1].text != ".";
      size_t j = k + 1;
      while (j < close) {  // .swizzle and [index] selectors
        if (t_[j].text == "." && j + 1 < close && t_[j + 1].kind == Tok::Ident) {
          j += 2;
        } else if (t_[j].text == "[") {
          j = MatchClose(j);
        } else {
          break;
        }
      }
      if (j + 1 >= close) return false;
      const std::string& x = t_[j].text;
      const std::string& y = t_[j + 1].text;
      if (t_[j].kind != Tok::Punct) return false;
      if (x == "=" && y != "=") return true;
      static const std::set<std::string> kOps = {"+", "-", "*", "/", "%", "&", "|", "^"};
      if (kOps.count(x) && y == "=" && t_[j + 1].begin == t_[j].end) return true;
      if ((x == "+" || x == "-") && y == x && t_[j + 1].begin == t_[j].end) return true;  // P++
      return false;
    };
    for (auto& body : bodies_) {
      if (!body.open) continue;
      for (size_t k = body.open + 1; k + 1 < body.close; ++k)
        if (t_[k].kind == Tok::Ident && params.count(t_[k].text) && !body.params.count(t_[k].text) &&
            isWrite(k, body.close))
          written.insert(t_[k].text);
    }
    for (const std::string& name : written) {
      const ParameterDecl& p = *params[name];
      std::string copy = "dp_w_" + name;
      for (auto& r : reps_)
        for (auto& pr : r.params)
          if (pr.first == name) r.text += "static " + p.type + " " + copy + pr.second + "; ";
      out_->prologue.push_back(copy + " = " + name + ";");
      for (auto& body : bodies_) {
        if (!body.open || body.params.count(name)) continue;
        for (size_t k = body.open + 1; k + 1 < body.close; ++k) {
          bool inCast = false;
          for (auto& r : castRanges_) inCast |= k >= r.first && k < r.second;
          if (!inCast && t_[k].kind == Tok::Ident && t_[k].text == name && t_[k - 1].text != ".")
            reps_.push_back({t_[k].begin, t_[k].end, copy, {}, {}});
        }
      }
    }
  }

  // `float w[4] = (float[4])v;` reads a vector as an array, which the compiler does not
  // take; the initialiser becomes the list of the vector's components.
  void RewriteArrayCasts() {
    for (size_t k = 1; k + 7 < t_.size(); ++k) {
      if (t_[k - 1].text != "=" || t_[k].text != "(" || t_[k + 1].kind != Tok::Ident || t_[k + 2].text != "[" ||
          t_[k + 3].kind != Tok::Number || t_[k + 4].text != "]" || t_[k + 5].text != ")")
        continue;
      double n = 0;
      if (!ParseNumber(t_[k + 3].text, &n) || n < 1 || n > 16 || n != std::floor(n)) continue;
      size_t e = k + 6;
      int depth = 0;
      while (t_[e].kind != Tok::End && !(depth == 0 && (t_[e].text == ";" || t_[e].text == ","))) {
        if (t_[e].text == "(" || t_[e].text == "[" || t_[e].text == "{") ++depth;
        if (t_[e].text == ")" || t_[e].text == "]" || t_[e].text == "}") --depth;
        ++e;
      }
      if (t_[e].text != ";" || e == k + 6) continue;
      std::string expr = Slice(k + 6, e), list = "{ ";
      for (int c = 0; c < static_cast<int>(n); ++c) list += (c ? ", (" : "(") + expr + ")[" + std::to_string(c) + "]";
      reps_.push_back({t_[k].begin, t_[e - 1].end, list + " }", {}, {}});
      castRanges_.push_back({k, e});
      k = e;
    }
  }

  // `float3(c.xyz) = v;` and `(float3)c = v;`: a constructor or cast on the left of an
  // assignment writes that many components of the variable. The compiler wants the
  // variable on the left: `c.xyz = (float3)(v);`.
  void RewriteLvalueConstructors() {
    auto components = [](const std::string& t) {
      int n = Components(t);
      return n >= 1 && n <= 4 && t.find('x') == std::string::npos ? n : 0;
    };
    // End of a postfix l-value (name, .member, [index]) starting at k; k when there is none.
    auto lvalueEnd = [this](size_t k) {
      if (t_[k].kind != Tok::Ident) return k;
      size_t j = k + 1;
      for (;;) {
        if (t_[j].text == "." && t_[j + 1].kind == Tok::Ident) j += 2;
        else if (t_[j].text == "[") j = MatchClose(j);
        else return j;
      }
    };
    for (auto& body : bodies_) {
      if (!body.open) continue;
      for (size_t k = body.open + 1; k + 4 < body.close; ++k) {
        const std::string& prev = t_[k - 1].text;
        if (prev != ";" && prev != "{" && prev != "}") continue;
        int n = 0;
        size_t lb = 0, le = 0, eq = 0;
        if (t_[k].text == "(" && t_[k + 2].text == ")" && (n = components(t_[k + 1].text)) > 0) {
          lb = k + 3;
          le = lvalueEnd(lb);
          eq = le;
        } else if (t_[k + 1].text == "(" && (n = components(t_[k].text)) > 0) {
          lb = k + 2;
          le = lvalueEnd(lb);
          if (t_[le].text != ")") continue;
          eq = le + 1;
        } else {
          continue;
        }
        if (le == lb || t_[eq].text != "=" || t_[eq + 1].text == "=") continue;
        size_t end = eq + 1;
        int depth = 0;
        while (end < body.close && !(depth == 0 && t_[end].text == ";")) {
          if (t_[end].text == "(" || t_[end].text == "[" || t_[end].text == "{") ++depth;
          if (t_[end].text == ")" || t_[end].text == "]" || t_[end].text == "}") --depth;
          ++end;
        }
        if (end >= body.close || end == eq + 1) continue;
        std::string type = t_[k].text == "(" ? t_[k + 1].text : t_[k].text;
        std::string lhs = Slice(lb, le);
        bool swizzled = le >= lb + 2 && t_[le - 2].text == ".";
        if (!swizzled) lhs += std::string(".xyzw").substr(0, static_cast<size_t>(n) + 1);
        reps_.push_back({t_[k].begin, t_[end - 1].end, lhs + " = (" + type + ")(" + Slice(eq + 1, end) + ")", {}, {}});
        castRanges_.push_back({k, end});
        k = end;
      }
    }
  }

  // Token k, or the end token past the last one (the rewrites look a few tokens ahead).
  const Token& T(size_t k) const { return k < t_.size() ? t_[k] : t_.back(); }

  // True when no rewrite has taken any of the text of tokens b..e-1 yet.
  bool Untouched(size_t b, size_t e) const {
    const size_t lo = T(b).begin, hi = T(e - 1).end;
    for (auto& r : reps_)
      if (r.begin < hi && r.end > lo) return false;
    return true;
  }
  void Rewrite(size_t b, size_t e, std::string text) {
    reps_.push_back({T(b).begin, T(e - 1).end, std::move(text), {}, {}});
    castRanges_.push_back({b, e});
  }
  // Index of the `(`, `[` or `{` that the bracket at `close` closes; `close` when none.
  size_t MatchOpen(size_t close, size_t floor) const {
    const std::string c = T(close).text;
    const char* o = c == ")" ? "(" : c == "]" ? "[" : "{";
    int depth = 0;
    for (size_t k = close + 1; k-- > floor;) {
      if (T(k).kind != Tok::Punct) continue;
      if (T(k).text == c) ++depth;
      else if (T(k).text == o && --depth == 0) return k;
    }
    return close;
  }
  // End of the expression starting at k: the first `,`, `;` or unmatched closing bracket.
  size_t ExpressionEnd(size_t k, size_t limit) const {
    int depth = 0;
    for (; k < limit; ++k) {
      const std::string& x = T(k).text;
      if (T(k).kind != Tok::Punct) continue;
      if (x == "(" || x == "[" || x == "{") ++depth;
      else if (x == ")" || x == "]" || x == "}") {
        if (depth-- == 0) return k;
      } else if (depth == 0 && (x == "," || x == ";")) {
        return k;
      }
    }
    return limit;
  }

  // The declared type of a variable seen from token `at` of a body: a local or parameter
  // declared before it, else a global parameter; "" when unknown.
  std::string TypeOf(size_t start, const std::string& name, size_t at) const {
    for (size_t k = at; k-- > start;) {
      if (T(k).kind != Tok::Ident || T(k).text != name || k == 0) continue;
      const Token& prev = T(k - 1);
      if (prev.kind == Tok::Ident && !IsModifier(prev.text) && prev.text != "return" && prev.text != "in" &&
          prev.text != "out" && prev.text != "inout")
        return prev.text;
      if (prev.kind == Tok::Ident && (prev.text == "in" || prev.text == "out" || prev.text == "inout")) continue;
      if (prev.text == ",") {  // `float2 a, b;`: the type starts the statement
        size_t j = k - 1;
        while (j > start && T(j - 1).text != ";" && T(j - 1).text != "{" && T(j - 1).text != "(") --j;
        while (j < k && IsModifier(T(j).text)) ++j;
        if (j + 1 < k && T(j).kind == Tok::Ident && T(j + 1).kind == Tok::Ident && Components(T(j).text) > 0)
          return T(j).text;
      }
    }
    for (auto& p : out_->parameters)
      if (p.name == name && p.arraySize == 0) return p.type;
    return "";
  }
  static bool IsMatrixType(const std::string& t) {
    return t == "matrix" || (Components(t) > 4 && t.find('x') != std::string::npos) ||
           (Components(t) == 4 && t.size() > 3 && t[t.size() - 2] == 'x');
  }

  // `float4 acc[2] = { 1, 0, 0, 1, 0, 1, 0, 1 };` inside a function: regrouped like globals.
  void RegroupLocalInitialisers() {
    for (auto& body : bodies_) {
      if (!body.open) continue;
      for (size_t k = body.open + 1; k + 3 < body.close; ++k) {
        const std::string& prev = T(k - 1).text;
        if (prev != ";" && prev != "{" && prev != "}" && !IsModifier(prev)) continue;
        if (T(k).kind != Tok::Ident || T(k + 1).kind != Tok::Ident) continue;
        size_t j = k + 2;
        int arraySize = 0;
        if (T(j).text == "[" && T(j + 1).kind == Tok::Number && T(j + 2).text == "]") {
          arraySize = std::atoi(T(j + 1).text.c_str());
          j += 3;
        }
        if (T(j).text != "=" || T(j + 1).text != "{") continue;
        size_t e = MatchClose(j + 1);
        if (unbalanced_ || e > body.close) continue;
        std::string grouped = Regroup(T(k).text, arraySize, j + 1, e);
        if (!grouped.empty() && Untouched(j + 1, e)) Rewrite(j + 1, e, grouped);
        k = e;
      }
    }
  }

  // `float4(a, b) = v;` with several variables inside the constructor: each takes its
  // share of the value's components, in order.
  void RewriteLvalueLists() {
    static const char* kSwz = "xyzw";
    for (auto& body : bodies_) {
      if (!body.open) continue;
      for (size_t k = body.open + 1; k + 4 < body.close; ++k) {
        const std::string& prev = T(k - 1).text;
        if ((prev != ";" && prev != "{" && prev != "}" && prev != ")") || T(k + 1).text != "(") continue;
        const int total = Components(T(k).text);
        if (total < 2 || total > 4 || T(k).text.find('x') != std::string::npos) continue;
        size_t close = MatchClose(k + 1);
        if (unbalanced_ || close >= body.close || T(close).text != "=" || T(close + 1).text == "=") continue;
        // Only plain variables of known types, separated by commas.
        std::vector<std::pair<std::string, int>> vars;
        bool plain = true;
        for (size_t j = k + 2; j + 1 < close; j += 2) {
          std::string type = T(j).kind == Tok::Ident ? TypeOf(body.start, T(j).text, k) : "";
          int n = Components(type);
          plain = plain && n >= 1 && n <= 4 && type.find('x') == std::string::npos &&
                  (T(j + 1).text == "," || j + 2 == close);
          if (!plain) break;
          vars.push_back({T(j).text, n});
        }
        int sum = 0;
        for (auto& v : vars) sum += v.second;
        if (!plain || vars.size() < 2 || sum != total) continue;
        size_t end = ExpressionEnd(close + 1, body.close);
        if (end >= body.close || T(end).text != ";" || end == close + 1 || !Untouched(k, end)) continue;
        std::string value = "((" + T(k).text + ")(" + Slice(close + 1, end) + "))";
        std::string text;
        int at = 0;
        for (auto& v : vars) {
          text += (text.empty() ? "" : ", ") + v.first + " = " + value + "." + std::string(kSwz + at, kSwz + at + v.second);
          at += v.second;
        }
        Rewrite(k, end, text);
        k = end;
      }
    }
  }

  // A matrix swizzle of several elements (`m._m30_m31_m32`, `m._41_42_43`) is a vector of
  // those elements; the compiler does not take it, so it becomes the vector built from them.
  void RewriteMatrixSwizzles() {
    auto elements = [](const std::string& s, std::vector<std::pair<int, int>>* out) {
      out->clear();
      size_t p = 0;
      while (p < s.size()) {
        if (s[p] != '_') return false;
        if (p + 4 <= s.size() && s[p + 1] == 'm' &&
            std::isdigit(static_cast<unsigned char>(s[p + 2])) && std::isdigit(static_cast<unsigned char>(s[p + 3]))) {
          out->push_back({s[p + 2] - '0', s[p + 3] - '0'});
          p += 4;
        } else if (p + 3 <= s.size() && std::isdigit(static_cast<unsigned char>(s[p + 1])) &&
                   std::isdigit(static_cast<unsigned char>(s[p + 2]))) {
          out->push_back({s[p + 1] - '1', s[p + 2] - '1'});
          p += 3;
        } else {
          return false;
        }
      }
      for (auto& e : *out)
        if (e.first < 0 || e.first > 3 || e.second < 0 || e.second > 3) return false;
      return out->size() >= 2 && out->size() <= 4;
    };
    std::vector<std::pair<int, int>> el;
    for (auto& body : bodies_) {
      if (!body.open) continue;
      for (size_t k = body.open + 2; k + 1 < body.close; ++k) {
        if (T(k).text != "." || T(k + 1).kind != Tok::Ident || !elements(T(k + 1).text, &el)) continue;
        if (T(k + 2).text == "=" && T(k + 3).text != "=") continue;  // written: left alone
        // The operand: a name with its members and indices, or a bracketed expression.
        size_t b = k - 1;
        for (;;) {
          if (T(b).text == "]" || T(b).text == ")") {
            size_t o = MatchOpen(b, body.open + 1);
            if (o == b) break;
            b = o;
            if (T(b).text == "(" && T(b - 1).kind == Tok::Ident) --b;  // a call
            else if (T(b).text == "[") --b;
            else break;
          } else if (T(b).kind == Tok::Ident && T(b - 1).text == "." && T(b - 2).kind == Tok::Ident) {
            b -= 2;
          } else {
            break;
          }
        }
        if (b <= body.open || !(T(b).kind == Tok::Ident || T(b).text == "(") || !Untouched(b, k + 2)) continue;
        std::string op = "(" + Slice(b, k) + ")", v = "float" + std::to_string(el.size()) + "(";
        for (size_t e = 0; e < el.size(); ++e)
          v += (e ? ", " : "") + op + "[" + std::to_string(el[e].first) + "][" + std::to_string(el[e].second) + "]";
        Rewrite(b, k + 2, v + ")");
        k += 1;
      }
    }
  }

  // `lerp` of two matrices blends element by element.
  void RewriteMatrixLerps() {
    for (auto& body : bodies_) {
      if (!body.open) continue;
      for (size_t k = body.open + 1; k + 3 < body.close; ++k) {
        if (T(k).text != "lerp" || T(k + 1).text != "(") continue;
        size_t close = MatchClose(k + 1);
        if (unbalanced_ || close > body.close) continue;
        size_t a1 = ExpressionEnd(k + 2, close - 1);
        if (T(a1).text != ",") continue;
        size_t a2 = ExpressionEnd(a1 + 1, close - 1);
        if (T(a2).text != "," || ExpressionEnd(a2 + 1, close - 1) != close - 1) continue;
        bool matrix = false;
        for (size_t x : {k + 2, a1 + 1})
          if (T(x).kind == Tok::Ident && (T(x + 1).text == "," || x + 1 == a1 || x + 1 == a2))
            matrix |= IsMatrixType(TypeOf(body.start, T(x).text, k));
        if (!matrix || !Untouched(k, close)) continue;
        std::string x = "(" + Slice(k + 2, a1) + ")", y = "(" + Slice(a1 + 1, a2) + ")", t = "(" + Slice(a2 + 1, close - 1) + ")";
        Rewrite(k, close, "(" + x + " + (" + y + " - " + x + ") * " + t + ")");
        k = close - 1;
      }
    }
  }

  // half is float in the compiler's Direct3D 9 mode, so `half3 f(half3)` next to
  // `float3 f(float3)` is a second body for one function. The Direct3D 9 compiler keeps
  // them apart, and both compute the same at float precision: the half one goes.
  void MergeHalfOverloads() {
    auto normal = [](const std::string& sig) {
      std::string out, w;
      std::istringstream in(sig);
      while (in >> w) {
        if (w.compare(0, 4, "half") == 0) w = "float" + w.substr(4);
        else if (w.compare(0, 10, "min16float") == 0) w = "float" + w.substr(10);
        out += w + " ";
      }
      return out;
    };
    // Parameter types only: the return type may differ (half3 vs float3) too.
    auto params = [&](const Body& b) {
      std::string n = normal(b.signature);
      size_t p = n.find(" " + b.name + " ( ");
      return p == std::string::npos ? n : n.substr(p);
    };
    for (auto& h : bodies_) {
      if (h.signature.find("half") == std::string::npos) continue;
      for (auto& f : bodies_) {
        if (&f == &h || f.name != h.name || f.signature.find("half") != std::string::npos) continue;
        if (params(f) != params(h)) continue;
        // Rewrites inside the removed body go with it.
        const size_t b = t_[h.start].begin, e = t_[h.end - 1].end;
        reps_.erase(std::remove_if(reps_.begin(), reps_.end(),
                                   [&](const Replacement& r) { return r.begin >= b && r.end <= e && r.samplers.empty(); }),
                    reps_.end());
        reps_.push_back({b, e, "", {}, {}});
        break;
      }
    }
  }

  // A plain `sampler` passed to a shader-model-4 texture's Sample call is its SamplerState.
  void FixSampledObjects() {
    static const std::set<std::string> kMethods = {"Sample", "SampleLevel", "SampleBias", "SampleGrad",
                                                   "SampleCmp", "SampleCmpLevelZero", "Gather"};
    std::set<std::string> used;
    for (size_t k = 0; k + 3 < t_.size(); ++k)
      if (t_[k].text == "." && kMethods.count(t_[k + 1].text) && t_[k + 2].text == "(" && t_[k + 3].kind == Tok::Ident)
        used.insert(t_[k + 3].text);
    for (auto& s : out_->samplers)
      if (used.count(s.name) && IsDx9SamplerType(s.type)) s.type = "SamplerState";
  }

  // Passes may name `VertexShader vs = compile ...;` variables.
  void ResolveShaderVars() {
    for (auto& tech : out_->techniques)
      for (auto& pass : tech.passes)
        for (ShaderBinding* b : {&pass.vertexShader, &pass.pixelShader}) {
          if (!b->present || b->entry.empty() || b->entry[0] != '$') continue;
          std::string name = b->entry.substr(1);
          for (auto& v : shaderVars_)
            if (v.first == name) {
              SourceLoc loc = b->loc;
              std::string selector = b->selector;
              *b = v.second;
              b->loc = loc;
              b->selector = selector;
              for (auto& c : b->choices) c.loc = loc;
            }
          if (!b->entry.empty() && b->entry[0] == '$') b->entry = name;  // reported when compiled
        }
  }

  // Assembly shaders read constant registers the pass fills from parameters.
  void CollectAsmConstants() {
    for (auto& tech : out_->techniques)
      for (auto& pass : tech.passes)
        for (auto& st : pass.states) {
          std::string n = st.name;
          for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (n == "sampler" && st.index >= 0 && !st.value.empty()) {
            for (ShaderBinding* b : {&pass.vertexShader, &pass.pixelShader}) {
              b->asmSamplers.push_back({st.index, st.value.back()});
              for (auto& ch : b->choices) ch.asmSamplers.push_back({st.index, st.value.back()});
            }
            continue;
          }
          bool vs = n.compare(0, 20, "vertexshaderconstant") == 0, ps = n.compare(0, 19, "pixelshaderconstant") == 0;
          if ((!vs && !ps) || st.index < 0 || st.value.empty()) continue;
          std::string suffix = n.substr(vs ? 20 : 19);
          ShaderBinding::AsmConstant c;
          c.reg = st.index;
          c.count = suffix.size() == 1 && suffix[0] >= '1' && suffix[0] <= '4' ? suffix[0] - '0' : 0;  // 0: its size
          const std::string& first = st.value.front();
          if (first == "{" || std::isdigit(static_cast<unsigned char>(first[0])) || first == "-" || first == "." ||
              first == "float4") {
            std::string v;
            for (auto& x : st.value)
              if (x != "{" && x != "}" && x != "float4" && x != "(" && x != ")") v += x == "," ? ", " : x;
            c.literal = "float4(" + v + ")";
            c.count = 1;
          } else {
            c.parameter = st.value.back();
          }
          ShaderBinding& b = vs ? pass.vertexShader : pass.pixelShader;
          b.asmConstants.push_back(c);
          for (auto& ch : b.choices) ch.asmConstants.push_back(c);
        }
  }

  // A plain `sampler` takes its type from the texture functions it is used with.
  void FixSamplerTypes() {
    std::map<std::string, std::string> used;
    for (size_t k = 0; k + 2 < t_.size(); ++k) {
      if (t_[k].kind != Tok::Ident || t_[k + 1].text != "(" || t_[k + 2].kind != Tok::Ident) continue;
      const std::string& f = t_[k].text;
      if (f.compare(0, 7, "texCUBE") == 0) used[t_[k + 2].text] = "samplerCUBE";
      else if (f.compare(0, 5, "tex3D") == 0) used[t_[k + 2].text] = "sampler3D";
      else if (f.compare(0, 5, "tex1D") == 0) used[t_[k + 2].text] = "sampler1D";
    }
    std::map<std::string, std::string> texType;
    for (auto& t : out_->textures) texType[t.name] = t.type;
    for (auto& s : out_->samplers) {
      if (s.type != "sampler" && s.type != "Sampler" && s.type != "SAMPLER") continue;
      s.type = "sampler2D";
      auto u = used.find(s.name);
      if (u != used.end()) {
        s.type = u->second;
      } else {
        auto t = texType.find(s.texture);
        if (t != texType.end()) {
          if (t->second == "textureCUBE" || t->second == "texturecube") s.type = "samplerCUBE";
          if (t->second == "texture3D" || t->second == "texture3d") s.type = "sampler3D";
          if (t->second == "texture1D" || t->second == "texture1d") s.type = "sampler1D";
        }
      }
    }
  }

  void Emit() {
    // Sampler declarations become plain ones, without their state blocks.
    for (auto& r : reps_)
      for (size_t k : r.samplers) {
        const SamplerDecl& s = out_->samplers[k];
        r.text += s.type + " " + s.name;
        if (samplerArray_[k] > 0) r.text += "[" + std::to_string(samplerArray_[k]) + "]";
        if (s.registerIndex >= 0) r.text += " : register(s" + std::to_string(s.registerIndex) + ")";
        r.text += "; ";
      }
    std::string out = text_;
    std::stable_sort(reps_.begin(), reps_.end(),
                     [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    for (auto it = reps_.rbegin(); it != reps_.rend(); ++it) {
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
    out_->hlsl = std::move(out);
  }

  const std::string& text_;
  EffectSource* out_;
  std::vector<Token> t_;
  std::vector<std::string> files_;
  size_t i_ = 0;
  bool unbalanced_ = false;  // set by MatchClose
  std::string error_;
  std::vector<Replacement> reps_;
  std::vector<std::pair<std::string, ShaderBinding>> shaderVars_;
  // A function as written: its tokens from the header's start to past its body (or `;`).
  struct Body {
    std::string name;
    std::string signature;  // return and parameter types and names, for overloads
    std::set<std::string> params;
    size_t start = 0, open = 0, close = 0, end = 0;  // open 0: a prototype
  };
  std::vector<Body> bodies_;
  std::vector<std::pair<size_t, size_t>> castRanges_;  // token ranges RewriteArrayCasts replaced
  std::set<std::string> functionNames_;
  std::vector<int> samplerArray_;
  struct Member {
    std::string type, name;
    int arraySize = 0;
  };
  std::map<std::string, std::vector<Member>> structs_;
};

}  // namespace

std::string FormatError(const SourceLoc& loc, const std::string& text) {
  return loc.file + "(" + std::to_string(loc.line) + "): error: " + text;
}

bool ParseEffect(const std::string& text, const std::string& fileName, EffectSource* out, std::string* error) {
  *out = EffectSource();
  Parser p(text, fileName, out);
  std::string err;
  if (!p.Run(&err)) {
    if (error) *error = err;
    return false;
  }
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
