// platform/fx/effect_parse: the effect level of a file read into declarations (see the header).
#include "platform/fx/effect_parse.h"

#include "platform/fx/const_eval.h"
#include "platform/fx/shader_profile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace fx {

// ---- the intermediate form ---------------------------------------------------------------

size_t ParsedEffect::MatchClose(size_t open, bool* unbalanced) const {
  // Counts only the bracket kind found at `open`, so brackets of other kinds in between are
  // stepped over unchecked. The result is one past the closing token, which is why callers use
  // `close - 1` for the bracket itself. With no match it is the index of the end token, still a
  // valid index, and `unbalanced` is the way to tell the two apart.
  if (unbalanced) *unbalanced = false;
  const std::string o = tokens[open].text;
  const char* c = o == "{" ? "}" : o == "(" ? ")" : o == "[" ? "]" : ">";
  int depth = 0;
  for (size_t k = open; tokens[k].kind != Tok::End; ++k) {
    if (tokens[k].kind != Tok::Punct) continue;
    if (tokens[k].text == o) ++depth;
    else if (tokens[k].text == c && --depth == 0) return k + 1;
  }
  if (unbalanced) *unbalanced = true;
  return tokens.size() - 1;  // the end token
}

// Walks backwards from `close` and stops at `floor`, which is still examined. Unlike MatchClose it
// returns the index of the opening bracket itself, and when there is none it gives back `close`,
// so a result equal to the input means failure.
size_t ParsedEffect::MatchOpen(size_t close, size_t floor) const {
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

// Finds where the expression starting at `k` stops: the first comma or semicolon outside brackets,
// or the closing bracket of whatever encloses the expression. In `f(a, b) + c, d` the comma inside
// the call is passed at depth 1 and the one after `c` is returned. If nothing stops it, the result
// is `limit`.
size_t ParsedEffect::ExpressionEnd(size_t k, size_t limit) const {
  int depth = 0;
  for (; k < limit; ++k) {
    const std::string& x = T(k).text;
    if (T(k).kind != Tok::Punct) continue;
    if (x == "(" || x == "[" || x == "{") ++depth;
    else if (x == ")" || x == "]" || x == "}") {
      // A closer met at depth 0 was opened before `k`, so it belongs to the enclosing construct
      // and ends the expression.
      if (depth-- == 0) return k;
    } else if (depth == 0 && (x == "," || x == ";")) {
      return k;
    }
  }
  return limit;
}

// Chains ExpressionEnd over top-level commas, so the result is the semicolon or enclosing closer
// after the last item, or `limit`.
size_t ParsedEffect::ListEnd(size_t k, size_t limit) const {
  size_t end = ExpressionEnd(k, limit);
  while (end < limit && T(end).text == ",") end = ExpressionEnd(end + 1, limit);
  return end;
}

// Rebuilds text from tokens with one space between them, which drops the original spacing, the
// line breaks and any `#line` directive in the range. Slice is the one to use when the original
// spelling matters.
std::string ParsedEffect::Join(size_t b, size_t e) const {
  std::string s;
  for (size_t k = b; k < e; ++k) {
    if (tokens[k].kind == Tok::Directive) continue;
    if (!s.empty()) s += ' ';
    s += tokens[k].text;
  }
  return s;
}

// Copies the bytes from the first token to the last exactly as they stand in the text, including
// whatever lies between the tokens. An empty range gives an empty string.
std::string ParsedEffect::Slice(size_t b, size_t e) const {
  return b < e ? text->substr(tokens[b].begin, tokens[e - 1].end - tokens[b].begin) : "";
}

// Tests byte ranges, not token indices, because edits are stored in bytes. Both are half open, so
// an edit that ends exactly where the range begins does not count as touching it. The range must
// hold at least one token, since `e - 1` is read.
bool ParsedEffect::Untouched(size_t b, size_t e) const {
  const size_t lo = T(b).begin, hi = T(e - 1).end;
  for (auto& r : edits)
    if (r.begin < hi && r.end > lo) return false;
  return true;
}

// Only records the change. The text and the tokens stay as they are, so indices held elsewhere
// remain valid until EmitHlsl applies the edits. The byte range goes to `edits` and the token
// range to `replaced`. Overlap with an earlier edit is not checked here; Untouched answers that.
void ParsedEffect::Rewrite(size_t b, size_t e, std::string text) {
  edits.push_back({T(b).begin, T(e - 1).end, std::move(text), {}, {}});
  replaced.push_back({b, e});
}

// Number of scalars in a numeric type, read from its spelling: `float` is 1, `float3` is 3,
// `float2x3` is 2 * 3 = 6. Zero means the name is no built-in numeric type, which callers take as
// the cue to look for a struct.
int Components(const std::string& type) {
  static const char* kBases[] = {"float", "half", "int", "uint", "bool", "double", "min16float", "min10float",
                                 "min16int", "min16uint", "dword", "DWORD"};
  if (type == "matrix") return 16;
  if (type == "vector") return 4;
  for (const char* b : kBases) {
    std::string base = b;
    // A base matches only as a prefix at position 0, so `uint2` is not mistaken for `int`. What
    // remains must be empty, one digit from 1 to 4, or digit, `x`, digit; a name such as `floaty`
    // falls through to 0.
    if (type.compare(0, base.size(), base) != 0) continue;
    std::string rest = type.substr(base.size());
    if (rest.empty()) return 1;
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') return rest[0] - '0';
    if (rest.size() == 3 && rest[1] == 'x' && rest[0] >= '1' && rest[0] <= '4' && rest[2] >= '1' && rest[2] <= '4')
      return (rest[0] - '0') * (rest[2] - '0');
  }
  return 0;
}

// Counts the scalars of a type, going into structs member by member. A struct of `float4x4 m` and
// `float w[2]` gives 16 + 2 = 18. Zero means the size is unknown, and one unknown member makes the
// whole struct unknown.
int ParsedEffect::Scalars(const std::string& type, int arraySize, int depth) const {
  int one = Components(type);
  auto st = structs.find(type);
  // The depth limit ends the recursion for a struct that names itself, directly or through
  // another, as a member.
  if (one == 0 && st != structs.end() && depth < 8) {
    for (auto& m : st->second) {
      int n = Scalars(m.type, m.arraySize, depth + 1);
      if (n == 0) return 0;
      one += n;
    }
  }
  return one * std::max(arraySize, 1);
}

// Writes an initialiser with the nesting the type asks for, taking scalars from `items` in order.
// `at` is one cursor shared by the whole recursion. For `float2[2]` and the items 1, 2, 3, 4 the
// result is `{ float2(1, 2), float2(3, 4) }`. There is no bounds check, so `items` must hold as
// many entries as Scalars reports; Regroup makes sure of that before calling.
std::string ParsedEffect::Build(const std::string& type, int arraySize, const std::vector<std::string>& items,
                                size_t* at) const {
  // The array layer is peeled off first; each element is then built with size 0, so the recursion
  // goes on to the element type instead of the array again.
  if (arraySize > 0) {
    std::string out = "{ ";
    for (int e = 0; e < arraySize; ++e) out += (e ? ", " : "") + Build(type, 0, items, at);
    return out + " }";
  }
  auto st = structs.find(type);
  if (Components(type) == 0 && st != structs.end()) {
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

// Turns a braced initialiser into one whose grouping follows the type, or returns an empty string
// for "leave it as written". For `float2x2`, `{ {1, 2}, {3, 4} }` becomes `float2x2(1, 2, 3, 4)`.
std::string ParsedEffect::Regroup(const std::string& type, int arraySize, size_t b, size_t e) const {
  bool aggregate = Components(type) > 1 || (Components(type) == 0 && structs.count(type));
  // The opening brace must close exactly at `e`; otherwise the braces are only part of a larger
  // expression and regrouping would lose the rest.
  if (!aggregate || e <= b + 1 || tokens[b].text != "{" || MatchClose(b) != e) return "";
  std::vector<std::string> items;
  size_t a = b + 1;
  int depth = 0;
  // Ends the current item just before token `k` and starts the next one after it. Nothing is
  // stored when no token lies between two separators, as with the `}` and `,` in `}, {`.
  auto flush = [&](size_t k) {
    if (k > a) items.push_back(Slice(a, k));
    a = k + 1;
  };
  for (size_t k = b + 1; k + 1 < e; ++k) {
    const std::string& x = tokens[k].text;
    if (x == "{" || x == "}") {  // braces only group: what counts is the scalars' order
      // Outside parentheses a brace acts as a separator, just like a comma. An opening brace
      // inside parentheses or square brackets is not plain grouping, so the attempt is given up.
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
  // Items are counted as written, so `{ float2(1, 2), float2(3, 4) }` for `float2[2]` has 2 items
  // where 4 scalars are needed. The mismatch leaves that form untouched, and it also protects
  // Build from running past the end of `items`.
  if (need == 0 || items.size() != static_cast<size_t>(need)) return "";
  size_t at = 0;
  return Build(type, arraySize, items, &at);
}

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
  // The length test keeps the bare word `Texture` out, since IsDx9TextureType claims it.
  // `Texture2D` and longer names pass.
  return t.size() > 7 && t.compare(0, 7, "Texture") == 0;
}
bool IsModifier(const std::string& t) {
  static const std::set<std::string> kMods = {"static", "uniform", "extern", "shared", "const", "volatile",
                                              "row_major", "column_major", "inline", "precise",
                                              "nointerpolation", "groupshared", "snorm", "unorm"};
  return kMods.count(t) != 0;
}

// ---- the parser ----------------------------------------------------------------------------

namespace {

// Largest number of elements an array (all its dimensions together) may have.
constexpr double kMaxArrayElements = 65536;

bool IsShaderVarType(const std::string& t) {
  return t == "VertexShader" || t == "PixelShader" || t == "vertexshader" || t == "pixelshader";
}
// Declarations of these types are blanked from the HLSL and nothing about them is recorded; see
// the matching branch in Declaration.
bool IsStateObjectType(const std::string& t) {
  return t == "BlendState" || t == "DepthStencilState" || t == "RasterizerState" || t == "string";
}

// Reads the tokens top to bottom: techniques, declarations, structs and functions. The
// declarations go to `out`; what the HLSL loses or gets written differently goes to the
// ParsedEffect as edits.
class Parser {
 public:
  // Keeps references into `parsed`, and `text_` is bound through its text pointer, so that pointer
  // must be set before the parser is made and both objects must outlive it.
  Parser(ParsedEffect* parsed, EffectSource* out) : p_(*parsed), out_(out), text_(*parsed->text), t_(parsed->tokens) {}

  bool Run(std::string* error) {
    // Runs before any parsing because the check is a flat loop over the tokens, while the steps
    // after it may recurse with the nesting.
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
    // Has to wait until the whole file is read, since a technique may name a shader variable that
    // is declared further down.
    ResolveShaderVars();
    // Must follow ResolveShaderVars. Resolving replaces the whole binding of a pass with the
    // variable's, which would wipe out constants and samplers attached earlier.
    CollectAsmConstants();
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
    // The first token's file is the bottom of the stack, entered with no bracket open.
    std::vector<std::pair<int, size_t>> files = {{t_.empty() ? 0 : t_[0].file, 0}};
    for (const Token& t : t_) {
      if (t.kind != Tok::Directive && t.kind != Tok::End && t.file != files.back().first) {
        // Looks for the token's file on the stack. If it is absent (k is 0) the file has just been
        // entered. If it is found, the files above it have ended, and each is checked for brackets
        // it left open, innermost first.
        size_t k = files.size();
        while (k > 0 && files[k - 1].first != t.file) --k;
        if (k == 0) {
          files.push_back({t.file, open.size()});
        } else {
          // Suppose a file was entered with 2 brackets open and 3 are open when the tokens return
          // to its includer. Then `open[2]` is the first bracket it failed to close, and the error
          // is placed there.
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
        // A stray closer does not take the count below zero. It is not reported here; the parsing
        // that follows meets it.
        if (depth > 0) --depth;
        if (!open.empty()) open.pop_back();
        // When a file closes a bracket its includer opened, its entry mark drops with the count.
        // Brackets it opens afterwards then still count as its own.
        if (open.size() < files.back().second) files.back().second = open.size();
      }
      // A binary plus or minus is counted too, but the operand after it resets the run, so only
      // operators directly following one another add up.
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
  // A string literal is excluded, so one whose text happens to equal a symbol or keyword is not
  // taken for it. Identifiers do match, which lets keywords be tested the same way as punctuation.
  bool Is(const char* p) const { return t_[i_].kind != Tok::End && t_[i_].text == p && t_[i_].kind != Tok::String; }
  SourceLoc Loc(const Token& t) const { return SourceLoc{p_.files[t.file], t.line}; }
  // Returns false in every case, so a caller can write `return Fail(...)`. The message waits in
  // `error_` until Run hands it over.
  bool Fail(const Token& t, const std::string& msg) {
    error_ = FormatError(Loc(t), msg);
    return false;
  }
  bool Expect(const char* p) {
    // On a mismatch the position does not move, and the message quotes the token actually found
    // there.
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
  size_t MatchClose(size_t open) { return p_.MatchClose(open, &unbalanced_); }
  // The items of the comma-separated list in tokens b..e-1 (the arguments of a shader's
  // entry point, the shaders of an array): the ranges between the commas outside brackets,
  // empty ones included, except that an empty list or one ending in a comma has no last item.
  std::vector<std::pair<size_t, size_t>> ListItems(size_t b, size_t e) const {
    std::vector<std::pair<size_t, size_t>> items;
    int depth = 0;
    size_t a = b;
    for (size_t k = b; k < e; ++k) {
      const std::string& x = t_[k].text;
      if (x == "(" || x == "[" || x == "{") ++depth;
      if (x == ")" || x == "]" || x == "}") --depth;
      if (depth == 0 && x == ",") {
        items.push_back({a, k});
        a = k + 1;
      }
    }
    if (a < e) items.push_back({a, e});
    return items;
  }
  // Moves to the first `a` or `b` outside brackets (`(` and `{`, and `[` with `squares`),
  // or to the end of the file.
  void SkipToDelimiter(const char* a, const char* b, bool squares = false) {
    int depth = 0;
    // Nothing is reported when the end of the file comes first. Callers follow up with Expect or
    // ShaderValue, which see what is missing.
    while (Cur().kind != Tok::End && !(depth == 0 && (Is(a) || Is(b)))) {
      if (Is("(") || Is("{") || (squares && Is("["))) ++depth;
      if (Is(")") || Is("}") || (squares && Is("]"))) --depth;
      ++i_;
    }
  }
  bool SkipBalanced() {
    size_t e = MatchClose(i_);
    // The position still points at the opening bracket here, so the error names the place where
    // the block began rather than the end of the file.
    if (unbalanced_) return Fail(t_[i_], "syntax error: unbalanced '" + t_[i_].text + "'");
    i_ = e;
    return true;
  }
  std::string Join(size_t b, size_t e) const { return p_.Join(b, e); }
  std::string Slice(size_t b, size_t e) const { return p_.Slice(b, e); }
  const Token& T(size_t k) const { return p_.T(k); }

  // `< type name = value; ... >`
  bool Annotations(std::vector<Annotation>* out) {
    // Annotations are optional, so their absence is success and nothing is consumed.
    if (!Is("<")) return true;
    size_t close = MatchClose(i_);
    ++i_;
    while (i_ + 1 < close) {
      Annotation a;
      size_t s = i_;
      while (i_ + 1 < close && !Is("=") && !Is(";")) ++i_;
      // An entry needs at least two tokens before `=` or `;`. The last one is the name and all
      // those before it form the type. An entry without a name is stepped over and not stored.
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
    // `pass` is null for sampler_state and state objects. Only a pass may use the call form or
    // bind shaders; elsewhere these names are ordinary states.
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
        // MatchClose gives one past the parenthesis, so `close - 1` leaves the bracket out and the
        // range holds just the arguments.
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
      // Braces nest here, so a value like `{1, 2, 3, 4}` is taken whole. A `}` at depth 0 closes
      // the state block itself; stopping there makes the Expect below report the missing semicolon
      // instead of reading on into the next pass.
      SkipToDelimiter(";", "}");
      size_t ve = i_;
      if (!Expect(";")) return false;
      if (pass && (a.name == "VertexShader" || a.name == "PixelShader" || a.name == "vertexshader" ||
                   a.name == "pixelshader")) {
        // The four accepted spellings differ in their first letter, which is enough to choose the
        // stage.
        bool vs = a.name[0] == 'V' || a.name[0] == 'v';
        if (!ShaderValue(vb, ve, a.loc, vs ? &pass->vertexShader : &pass->pixelShader)) return false;
        continue;
      }
      for (size_t k = vb; k < ve; ++k) {
        if (t_[k].kind == Tok::Directive) continue;
        const std::string& x = t_[k].text;
        // Angle brackets are dropped only as the first or last token of the value, so a comparison
        // in the middle of an expression keeps its operator.
        if ((x == "<" || x == ">") && (k == vb || k + 1 == ve)) continue;  // Texture = <t>;
        if ((x == "(" && k == vb && t_[ve - 1].text == ")") || (x == ")" && k + 1 == ve && t_[vb].text == "("))
          continue;  // Texture = (t);
        a.value.push_back(x);
      }
      // The value stays a list of tokens in source order, and the states keep the order of the
      // block, duplicates included.
      out->push_back(a);
    }
  }

  // `compile vs_3_0 F(args)`, `CompileShader(vs_4_0, F(args))`, `NULL`, or a shader variable.
  bool ShaderValue(size_t b, size_t e, const SourceLoc& loc, ShaderBinding* out) {
    *out = ShaderBinding();
    // The binding was reset just above, so every early success that leaves `present` false means
    // "no shader", be it NULL, 0 or an empty value.
    out->loc = loc;
    while (b < e && t_[b].text == "(" && t_[e - 1].text == ")") {
      // Each round removes one pair of outer parentheses, so `((compile vs_2_0 F()))` is read like
      // the bare form.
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
      // Skips `CompileShader` and its parenthesis. With the closing one cut off as well, both
      // spellings reach the shared code below with `k` on the profile.
      k = b + 2;
      --e;  // closing parenthesis of CompileShader
    } else if (first == "asm") {
      if (b + 1 >= e || t_[b + 1].text != "{") return Fail(t_[b], "syntax error: expected '{' after 'asm'");
      size_t close = MatchClose(b + 1);
      // MatchClose searches to the end of the file, so a match beyond `e` means the block is not
      // closed inside this value.
      if (unbalanced_ || close > e) return Fail(t_[b], "syntax error: unbalanced '{' of an asm block");
      // Cut from the raw text rather than joined from tokens, because the line breaks are needed:
      // comments in assembly end with the line, and the version scan below reads line by line.
      out->asmText = text_.substr(t_[b + 1].end, t_[close - 1].begin - t_[b + 1].end);
      out->asmLine = t_[b + 1].line;
      // The version is the first word of the block once `;` and `//` comments are skipped;
      // assemblers take it with dots as well (`vs.1.1`).
      std::string version;
      {
        std::istringstream lines(out->asmText);
        std::string line;
        while (version.empty() && std::getline(lines, line)) {
          // When a marker is absent `find` returns `npos`, the largest value, so the minimum is
          // the earlier comment marker, or the whole line if there is neither.
          line = line.substr(0, std::min(line.find(';'), line.find("//")));
          if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] == '#')
            continue;  // a #line directive
          line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
                     line.end());
          // Whitespace is already gone, so the first six characters of `vs_1_1` or `vs.1.1` are
          // the complete version. A blank or comment-only line yields an empty string and the loop
          // goes on to the next.
          version = line.substr(0, 6);
        }
      }
      const ShaderProfile read = ReadShaderProfile(version);
      if (read.stage == ProfileStage::kNone || !read.hasMinor)
        return Fail(t_[b], "asm block does not begin with a shader version (vs_1_1 ... ps_3_0)");
      // Brings every accepted spelling to one form, for example `VS.1.1` to `vs_1_1`.
      for (char& c : version) c = c == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out->profile = version;
      out->entry = "asm";
      out->present = true;
      return true;
    } else if (e - b == 1 && t_[b].kind == Tok::Ident) {
      // The `$` marks the entry as a variable's name until ResolveShaderVars replaces or strips
      // it.
      out->entry = "$" + first;  // a VertexShader/PixelShader variable, resolved later
      out->present = true;
      return true;
    } else if (e - b >= 4 && t_[b].kind == Tok::Ident && t_[b + 1].text == "[" && t_[e - 1].text == "]") {
      out->entry = "$" + first;  // an element of a shader array, chosen when the pass begins
      // Keeps the index expression as text: `shaders[i + 1]` gives the selector `i + 1`. The
      // four-token minimum ensures there is something between the brackets.
      out->selector = Join(b + 2, e - 1);
      out->present = true;
      return true;
    } else {
      return Fail(t_[b], "syntax error: expected 'compile' in a shader assignment");
    }
    // When the value ends too early, `t_[e]` is the token just behind it. It exists because the
    // token list ends with an end token, so the error still has a place to point at.
    if (k >= e || t_[k].kind != Tok::Ident) return Fail(t_[std::min(k, e)], "syntax error: expected a shader profile");
    out->profile = t_[k++].text;
    // The comma is optional because `CompileShader(vs_4_0, F())` has one and `compile vs_3_0 F()`
    // does not.
    if (k < e && t_[k].text == ",") ++k;
    if (k >= e || t_[k].kind != Tok::Ident) return Fail(t_[std::min(k, e)], "syntax error: expected an entry point name");
    out->entry = t_[k++].text;
    if (k < e && t_[k].text == "(") {
      const size_t close = MatchClose(k);
      // An argument left empty between commas stays as an empty string, so the later ones keep
      // their positions: `F(a, , b)` gives three entries.
      for (auto [a, z] : ListItems(k + 1, close - 1)) out->args.push_back(Join(a, z));
    }
    out->present = true;
    return true;
  }

  // `keyword [name] [<annotations>]` that opens a technique or a pass.
  bool BlockHeader(SourceLoc* loc, std::string* name, std::vector<Annotation>* annotations) {
    *loc = Loc(Cur());
    ++i_;
    SkipDirectives();
    if (Cur().kind == Tok::Ident) *name = t_[i_++].text;
    if (!Annotations(annotations)) return false;
    SkipDirectives();
    return true;
  }

  // `technique [name] [<annotations>] { pass [name] [<annotations>] { ... } ... }`
  bool Technique() {
    size_t start = i_;
    TechniqueDecl tech;
    if (!BlockHeader(&tech.loc, &tech.name, &tech.annotations)) return false;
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
      if (!BlockHeader(&pass.loc, &pass.name, &pass.annotations)) return false;
      if (!StateBlock(&pass.states, &pass)) return false;
      tech.passes.push_back(std::move(pass));
    }
    if (Is(";")) ++i_;
    out_->techniques.push_back(std::move(tech));
    // Techniques are not HLSL, so the whole range, trailing semicolon included, is blanked for the
    // compiler.
    Blank(start, i_);
    return true;
  }

  void Blank(size_t b, size_t e, std::string text = "") {
    // An empty range adds no edit, so `edits.back()` belongs to this call only if at least one
    // token was covered.
    if (b < e) p_.edits.push_back({t_[b].begin, t_[e - 1].end, std::move(text), {}, {}});
  }

  // Handles one top-level construct. On success it has consumed at least one token or stands at
  // the end of the file, which is what lets the loop in Run finish.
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
    // These blocks are stepped over whole and get no edit, so the compiler sees them as written.
    // Nothing declared inside is recorded as a parameter or a function.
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
        std::vector<StructMember>& members = p_.structs[t_[i_ + 1].text];
        // A second struct of the same name replaces the members noted for the first instead of
        // adding to them.
        members.clear();
        size_t close = MatchClose(i_ + 2);
        for (size_t k = i_ + 3; k + 1 < close; ++k) {
          // `type name [N] : SEMANTIC ;` and `type a, b;`
          if (t_[k].kind != Tok::Ident || IsModifier(t_[k].text)) continue;
          std::string type = t_[k].text;
          size_t j = k + 1;
          while (j + 1 < close && t_[j].text != ";") {
            if (t_[j].kind == Tok::Ident && (t_[j - 1].text == "," || j == k + 1)) {
              // The first identifier after the type, and any that directly follows a comma, is a
              // member. In `float2 uv[2] : TEXCOORD0, w;` this records `uv` with size 2, skips the
              // semantic, and then records `w` with the same type.
              StructMember m{type, t_[j].text, 0};
              if (t_[j + 1].text == "[" && T(j + 2).kind == Tok::Number && T(j + 3).text == "]")
                m.arraySize = std::atoi(T(j + 2).text.c_str());
              members.push_back(m);
            }
            if (t_[j].text == ":") ++j;  // a semantic is not a member
            ++j;
          }
          // `j` rests on the semicolon, and the loop's own increment then moves to the type of the
          // next member.
          k = j;
        }
      }
      int depth = 0;
      while (Cur().kind != Tok::End) {
        if (Is("{")) ++depth;
        if (Is("}")) --depth;
        // Only a semicolon outside braces ends the declaration, so this covers typedefs as well as
        // variables declared behind a struct's body.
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
    // `<` opens template arguments only after these types. `type` keeps the bare name, used to
    // classify the declaration, while `typeText` below includes the arguments and is what gets
    // written out again.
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
          // A braced part is skipped as a unit, so a semicolon inside it does not end the
          // declaration early.
          if (!SkipBalanced()) return false;
          continue;
        }
        ++i_;
      }
      if (Is(";")) ++i_;
      return true;
    }
    // A name followed by `(` is a function. `start` still includes the modifiers, whereas `typeB`
    // begins at the return type.
    if (t_[i_ + 1].text == "(" && t_[i_ + 1].kind == Tok::Punct) return Function(start, typeB);

    std::string replacement, constants;
    // One statement may declare several names, so the loop below gathers the results of all of
    // them and a single edit covers the statement. Setting `replace` while adding no text removes
    // the declaration from the HLSL.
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
        std::string grouped = d.initB < d.initE ? p_.Regroup(typeText, d.arraySize, d.initB, d.initE) : "";
        // With a function `f` declared above, `static const float3 k = f(2);` becomes `static
        // float3 k;`, and `k = f(2);` goes to the prologue. `const` has to go because the value is
        // now assigned later.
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
        // The `Texture` state is separated from the others. StateBlock has already removed the
        // brackets of `<t>` or `(t)`, so the last token is the texture's name.
        for (auto& st : d.states) {
          if (st.name == "Texture" || st.name == "texture" || st.name == "TEXTURE")
            sd.texture = st.value.empty() ? "" : st.value.back();
          else
            sd.states.push_back(st);
        }
        // `samplerArray` runs parallel to the source's sampler list, and EmitHlsl reads both with
        // the same index, so each push here needs exactly one push there.
        p_.samplerArray.push_back(d.arraySize);
        // The index is taken before the push, so it is that of the sampler about to be added.
        // EmitHlsl uses it to write the declaration with the type the sampler has by then.
        samplers.push_back(out_->samplers.size());
        out_->samplers.push_back(sd);
        replace = true;
      } else if (IsSm4TextureType(type)) {
        TextureDecl td{type, d.name, true, d.registerIndex('t'), d.annotations, d.loc};
        out_->textures.push_back(td);
        // The texture object stays in the HLSL with its register, while its annotations are left
        // out because they are not HLSL.
        replacement += typeText + " " + d.name + d.arrayText + (d.registerText.empty() ? "" : " : " + d.registerText) + "; ";
        replace = true;
      } else if (IsShaderVarType(type)) {
        // Only remembered here. ResolveShaderVars copies the binding into the passes that name the
        // variable.
        p_.shaderVars.push_back({d.name, d.shader});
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
        // Set even if the evaluation below fails, so an initialiser that could not be computed can
        // be told from one that was never written.
        p.hasInitializer = d.initB < d.initE;
        if (p.hasInitializer) {
          std::vector<double> v;
          if (EvaluateConstant(t_, d.initB, d.initE, &v)) p.initialValues = std::move(v);
        }
        p.annotations = d.annotations;
        p.loc = d.loc;
        out_->parameters.push_back(p);
        std::string m;
        // Matrix packing and `uniform` are carried over; other modifiers are dropped. The
        // rewritten text also leaves out semantic, register, annotations and initialiser, so
        // `shared float4 tint : COLOR = {1, 1, 1, 1};` becomes `float4 tint;`.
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
    // `constants` is assembled for every declarator but used only if one of them needed a change.
    // Otherwise the original text stands, since writing both would declare the names twice.
    if (rewriteConstants) {
      replacement += constants;
      replace = true;
    }
    if (replace) {
      Blank(start, i_, replacement);
      // Relies on Blank having just added an edit. That holds because the declaration has consumed
      // at least its type and a name, so the range is not empty.
      p_.edits.back().samplers = std::move(samplers);
      p_.edits.back().params = std::move(params);
    }
    return true;
  }

  // What one declared name carries after its type. Declaration decides from the type which of
  // these parts matter. An empty range `initB` to `initE` means there was no plain initialiser.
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
        // A register is the class letter directly followed by a digit. In `register(ps, s3)` the
        // `s` of `ps` is followed by a comma and passed over, then `s3` gives 3. Asking for
        // another class gives -1, the same as having no register.
        if (c == cls && k + 1 < registerText.size() && std::isdigit(static_cast<unsigned char>(registerText[k + 1])))
          return std::atoi(registerText.c_str() + k + 1);
      }
      return -1;
    }
  };

  // Reads one name and all that may follow it, leaving the position behind it so that Declaration
  // can look for a comma or semicolon. `shaderList` permits a braced list of shaders as
  // initialiser.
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
      // A size that is empty or cannot be evaluated to one number is no error here. The brackets
      // survive in `arrayText` for the compiler, and `arraySize` keeps its value.
      if (close > i_ + 2 && EvaluateConstant(t_, i_ + 1, close - 1, &v) && v.size() == 1) {
        // Direct3D 9 shaders have at most a few thousand constant registers; anything
        // beyond this limit is a mistake, and the product must not overflow.
        double total = std::max(d->arraySize, 1) * v[0];
        // Tested as a double before the conversion to int, so a huge product cannot overflow.
        // Written as a negated condition, it also rejects a NaN, for which every comparison is
        // false.
        if (!(v[0] >= 1 && v[0] == std::floor(v[0]) && total <= kMaxArrayElements))
          return Fail(t_[i_ + 1], "array size '" + Join(i_ + 1, close - 1) + "' of '" + d->name +
                                      "' is out of range (1 to " + std::to_string(kMaxArrayElements) + " elements)");
        // Dimensions multiply into one element count: `[2][3]` gives 2 after the first round and 2
        // * 3 = 6 after the second.
        d->arraySize = static_cast<int>(total);
      }
      i_ = close;
    }
    while (Is(":")) {
      ++i_;
      if (Cur().kind != Tok::Ident) return Fail(Cur(), "syntax error: expected a semantic after ':'");
      // A colon may introduce a register, a packoffset or a semantic, and several may follow each
      // other. The parenthesis tells the first two from a semantic of the same name. A packoffset
      // is read past and not kept.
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
        // Braces and parentheses nest, so semicolons inside an asm block and commas between
        // entry-point arguments do not end the value.
        SkipToDelimiter(";", ",");
        return ShaderValue(b, i_, d->loc, &d->shader);
      }
      if (shaderList && Is("{")) {  // VertexShader vs[2] = { compile ..., compile ... };
        size_t close = MatchClose(i_);
        if (unbalanced_) return Fail(Cur(), "syntax error: unbalanced '{'");
        for (auto [a, z] : ListItems(i_ + 1, close - 1)) {
          // Skips empty items, so doubled commas add no choice. The remaining shaders keep the
          // order of the list.
          if (a == z) continue;
          ShaderBinding sb;
          if (!ShaderValue(a, z, Loc(t_[a]), &sb)) return false;
          d->shader.choices.push_back(sb);
        }
        if (d->shader.choices.empty()) return Fail(Cur(), "empty shader array");
        // The binding has choices but no entry of its own, so `present` must be set by hand for it
        // to count as a shader.
        d->shader.present = true;
        i_ = close;
        return true;
      }
      d->initB = i_;
      // Square brackets nest as well here, so a comma inside an index does not split the
      // initialiser.
      SkipToDelimiter(";", ",", true);
      d->initE = i_;
      return true;
    }
    if (Is("{")) return StateBlock(&d->states, nullptr);  // SamplerState s { ... };
    return true;
  }

  bool Function(size_t start, size_t typeB) {
    EffectSource::FunctionDecl f;
    // Runs from the return type up to the function's name, so modifiers such as `inline` are not
    // part of it.
    f.returnType = Join(typeB, i_);
    f.name = Cur().text;
    f.loc = Loc(Cur());
    ++i_;
    size_t close = MatchClose(i_);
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
        // The name must stand before a semantic, default value or array size. In `uniform float4
        // c[3] : TEXCOORD0` the scan stops at `[`, leaving `uniform float4 c`.
        if (dd == 0 && (x == ":" || x == "=" || x == "[")) {
          nameEnd = k;
          break;
        }
      }
      for (size_t k = b; k < nameEnd; ++k)
        if (t_[k].kind == Tok::Ident) {
          if (t_[k].text == "uniform") p.isUniform = true;
          // Each identifier overwrites the previous one, so the last before `nameEnd` remains as
          // the name.
          p.name = t_[k].text;
        }
      f.params.push_back(p);
    };
    // Parameters are split at commas outside `(` and `[` (not ListItems: a `{` there does
    // not hold commas together).
    size_t a = i_ + 1;
    int depth = 0;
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
    // `f(void)` was collected as a parameter named `void`; it means no parameters.
    if (f.params.size() == 1 && f.params[0].name == "void" ) f.params.clear();
    const size_t paramsOpen = i_;
    i_ = close;
    while (Is(":")) {
      ++i_;
      if (Cur().kind == Tok::Ident) f.returnSemantic = t_[i_++].text;
    }
    SkipDirectives();
    FunctionBody body;
    body.name = f.name;
    body.start = start;
    body.paramsOpen = paramsOpen;
    body.paramsClose = close;
    for (size_t k = typeB; k < i_; ++k)  // the return type and the parameter types, for overloads
      if (t_[k].kind == Tok::Ident || t_[k].text == "," || t_[k].text == "(") body.signature += t_[k].text + " ";
    for (auto& p : f.params) body.params.insert(p.name);
    if (Is(";")) {
      ++i_;
    } else if (Is("{")) {
      body.open = i_;
      if (!SkipBalanced()) return false;
      // `open` is the index of the `{` and `close` is one past the `}`. A prototype that ends in a
      // semicolon sets neither.
      body.close = i_;
    } else {
      return Fail(Cur(), "syntax error: unexpected '" + Cur().text + "' after a function header");
    }
    body.end = i_;
    p_.bodies.push_back(std::move(body));
    // Recorded once the function has been read, so CallsFunction knows only functions that stand
    // above the initialiser it looks at.
    p_.functionNames.insert(f.name);
    out_->functions.push_back(std::move(f));
    return true;
  }


  // True when the initialiser calls a function of the file (not a type constructor).
  bool CallsFunction(size_t b, size_t e) const {
    // Type constructors such as `float3(` have the same shape as a call, and the lookup in
    // `functionNames` is what excludes them.
    for (size_t k = b; k + 1 < e; ++k)
      if (t_[k].kind == Tok::Ident && t_[k + 1].text == "(" && p_.functionNames.count(t_[k].text)) return true;
    return false;
  }

  // Passes may name `VertexShader vs = compile ...;` variables.
  void ResolveShaderVars() {
    for (auto& tech : out_->techniques)
      for (auto& pass : tech.passes)
        for (ShaderBinding* b : {&pass.vertexShader, &pass.pixelShader}) {
          // Only entries marked with `$` by ShaderValue need resolving; compiled entries, asm
          // blocks and absent shaders are left alone.
          if (!b->present || b->entry.empty() || b->entry[0] != '$') continue;
          std::string name = b->entry.substr(1);
          for (auto& v : p_.shaderVars)
            if (v.first == name) {
              // Location and selector belong to the use in the pass, not to the variable, so they
              // are saved around the copy. Errors then point at the pass, and `shaders[i]` keeps
              // its index expression. If two variables share the name, the later one wins.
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
          // A `Sampler[n]` state does not say which stage it serves, so it is attached to both.
          // Every choice of a shader array is a binding of its own and needs its own copy.
          if (n == "sampler" && st.index >= 0 && !st.value.empty()) {
            for (ShaderBinding* b : {&pass.vertexShader, &pass.pixelShader}) {
              b->asmSamplers.push_back({st.index, st.value.back()});
              for (auto& ch : b->choices) ch.asmSamplers.push_back({st.index, st.value.back()});
            }
            continue;
          }
          // The lengths are those of the two lower-case names, so only the prefix is compared and
          // a suffix may follow.
          bool vs = n.compare(0, 20, "vertexshaderconstant") == 0, ps = n.compare(0, 19, "pixelshaderconstant") == 0;
          if ((!vs && !ps) || st.index < 0 || st.value.empty()) continue;
          std::string suffix = n.substr(vs ? 20 : 19);
          ShaderBinding::AsmConstant c;
          c.reg = st.index;
          // `VertexShaderConstant4[8]` has the suffix `4`, which gives register 8 and a count of
          // 4. Any suffix other than one digit from 1 to 4 gives 0.
          c.count = suffix.size() == 1 && suffix[0] >= '1' && suffix[0] <= '4' ? suffix[0] - '0' : 0;  // 0: its size
          const std::string& first = st.value.front();
          // A brace, digit, sign, point or `float4` at the front means a literal; anything else is
          // taken as the name of a parameter.
          if (first == "{" || std::isdigit(static_cast<unsigned char>(first[0])) || first == "-" || first == "." ||
              first == "float4") {
            // Tokens are joined without spaces so that a sign stays with its number: `{1, -2, 0,
            // 1}` becomes `float4(1, -2, 0, 1)`. A literal fills one register, so the count from
            // the suffix is overridden below.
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


  ParsedEffect& p_;
  EffectSource* out_;
  const std::string& text_;
  const std::vector<Token>& t_;  // p_.tokens
  size_t i_ = 0;
  bool unbalanced_ = false;  // set by MatchClose
  std::string error_;
};

}  // namespace

// `parsed` is reset but `out` is not, and sampler indices are shared between them, so `out` should
// come in empty. After a failure it may still hold the declarations read before the error.
bool ParseEffectText(const std::string& text, const std::string& fileName, EffectSource* out, ParsedEffect* parsed,
                     std::string* error) {
  *parsed = ParsedEffect();
  // Only a pointer is stored, so the caller's text must stay alive and unchanged for as long as
  // `parsed` is used, up to and including EmitHlsl.
  parsed->text = &text;
  Tokenize(text, fileName, &parsed->tokens, &parsed->files);
  Parser p(parsed, out);
  return p.Run(error);
}

}  // namespace fx
