// platform/fx/effect_rewrites: HLSL written the Direct3D 9 way, rewritten (see the header).
#include "platform/fx/effect_rewrites.h"

#include "platform/fx/const_eval.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace fx {

namespace {

// The declared type of a variable seen from token `at` of a body: a local or parameter
// declared before it, else a global parameter; "" when unknown.
std::string TypeOf(const ParsedEffect& pe, const EffectSource& src, size_t start, const std::string& name, size_t at) {
  for (size_t k = at; k-- > start;) {
    if (pe.T(k).kind != Tok::Ident || pe.T(k).text != name || k == 0) continue;
    const Token& prev = pe.T(k - 1);
    if (prev.kind == Tok::Ident && !IsModifier(prev.text) && prev.text != "return" && prev.text != "in" &&
        prev.text != "out" && prev.text != "inout")
      return prev.text;
    if (prev.kind == Tok::Ident && (prev.text == "in" || prev.text == "out" || prev.text == "inout")) continue;
    if (prev.text == ",") {  // `float2 a, b;`: the type starts the statement
      size_t j = k - 1;
      while (j > start && pe.T(j - 1).text != ";" && pe.T(j - 1).text != "{" && pe.T(j - 1).text != "(") --j;
      while (j < k && IsModifier(pe.T(j).text)) ++j;
      if (j + 1 < k && pe.T(j).kind == Tok::Ident && pe.T(j + 1).kind == Tok::Ident && Components(pe.T(j).text) > 0)
        return pe.T(j).text;
    }
  }
  for (auto& param : src.parameters)
    if (param.name == name && param.arraySize == 0) return param.type;
  return "";
}

bool IsMatrixType(const std::string& t) {
  return t == "matrix" || (Components(t) > 4 && t.find('x') != std::string::npos) ||
         (Components(t) == 4 && t.size() > 3 && t[t.size() - 2] == 'x');
}

// `text` with the variable `name` (a whole identifier, not a member after `.`) renamed.
std::string RenameVariable(const std::string& text, const std::string& name, const std::string& to) {
  std::string out;
  size_t at = 0;
  for (size_t p = text.find(name); p != std::string::npos; p = text.find(name, p + 1)) {
    const size_t end = p + name.size();
    if ((p > 0 && IsIdentChar(text[p - 1])) || (end < text.size() && IsIdentChar(text[end]))) continue;
    size_t before = p;
    while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1]))) --before;
    if (before > 0 && text[before - 1] == '.') continue;
    out += text.substr(at, p - at) + to;
    at = end;
  }
  return out + text.substr(at);
}

// A uniform parameter is an ordinary copy inside the body: it may be written, and a
// scalar argument widens to it. The compiler takes `uniform` as read-only, so it goes
// (an entry point is called through a wrapper that keeps it; see PrepareEntryPoint).
void DropUniformParameters(ParsedEffect& pe, EffectSource&) {
  const std::vector<Token>& tok = pe.tokens;
  for (const FunctionBody& body : pe.bodies)
    for (size_t k = body.paramsOpen + 1; k + 1 < body.paramsClose; ++k)
      if (tok[k].kind == Tok::Ident && tok[k].text == "uniform")
        pe.edits.push_back({tok[k].begin, tok[k].end, "", {}, {}});
}

// A plain `sampler` takes its type from the texture functions it is used with (or else
// from its texture, else 2D): the Direct3D 9 compiler took the dimension from the use,
// the compiler wants it in the declaration.
void FixSamplerTypes(ParsedEffect& pe, EffectSource& src) {
  const std::vector<Token>& tok = pe.tokens;
  std::map<std::string, std::string> used;
  for (size_t k = 0; k + 2 < tok.size(); ++k) {
    if (tok[k].kind != Tok::Ident || tok[k + 1].text != "(" || tok[k + 2].kind != Tok::Ident) continue;
    const std::string& f = tok[k].text;
    if (f.compare(0, 7, "texCUBE") == 0) used[tok[k + 2].text] = "samplerCUBE";
    else if (f.compare(0, 5, "tex3D") == 0) used[tok[k + 2].text] = "sampler3D";
    else if (f.compare(0, 5, "tex1D") == 0) used[tok[k + 2].text] = "sampler1D";
  }
  std::map<std::string, std::string> texType;
  for (auto& t : src.textures) texType[t.name] = t.type;
  for (auto& s : src.samplers) {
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

// A plain `sampler` passed to a shader-model-4 texture's Sample call is its SamplerState,
// and is declared as one: the compiler takes nothing else there.
void FixSampledObjects(ParsedEffect& pe, EffectSource& src) {
  const std::vector<Token>& tok = pe.tokens;
  static const std::set<std::string> kMethods = {"Sample", "SampleLevel", "SampleBias", "SampleGrad",
                                                 "SampleCmp", "SampleCmpLevelZero", "Gather"};
  std::set<std::string> used;
  for (size_t k = 0; k + 3 < tok.size(); ++k)
    if (tok[k].text == "." && kMethods.count(tok[k + 1].text) && tok[k + 2].text == "(" && tok[k + 3].kind == Tok::Ident)
      used.insert(tok[k + 3].text);
  for (auto& s : src.samplers)
    if (used.count(s.name) && IsDx9SamplerType(s.type)) s.type = "SamplerState";
}

// `float w[4] = (float[4])v;` reads a vector as an array, which the compiler does not
// take; the initialiser becomes the list of the vector's components.
void RewriteArrayCasts(ParsedEffect& pe, EffectSource&) {
  const std::vector<Token>& tok = pe.tokens;
  for (size_t k = 1; k + 7 < tok.size(); ++k) {
    if (tok[k - 1].text != "=" || tok[k].text != "(" || tok[k + 1].kind != Tok::Ident || tok[k + 2].text != "[" ||
        tok[k + 3].kind != Tok::Number || tok[k + 4].text != "]" || tok[k + 5].text != ")")
      continue;
    double n = 0;
    if (!ParseNumber(tok[k + 3].text, &n) || n < 1 || n > 16 || n != std::floor(n)) continue;
    size_t e = pe.ExpressionEnd(k + 6, tok.size() - 1);
    if (tok[e].text != ";" || e == k + 6) continue;
    std::string expr = pe.Slice(k + 6, e), list = "{ ";
    for (int c = 0; c < static_cast<int>(n); ++c) list += (c ? ", (" : "(") + expr + ")[" + std::to_string(c) + "]";
    pe.Rewrite(k, e, list + " }");
    k = e;
  }
}

// `float3(c.xyz) = v;` and `(float3)c = v;`: a constructor or cast on the left of an
// assignment writes that many components of the variable. The compiler wants the
// variable on the left: `c.xyz = (float3)(v);`.
void RewriteLvalueConstructors(ParsedEffect& pe, EffectSource&) {
  const std::vector<Token>& tok = pe.tokens;
  auto components = [](const std::string& t) {
    int n = Components(t);
    return n >= 1 && n <= 4 && t.find('x') == std::string::npos ? n : 0;
  };
  // End of a postfix l-value (name, .member, [index]) starting at k; k when there is none.
  auto lvalueEnd = [&](size_t k) {
    if (tok[k].kind != Tok::Ident) return k;
    size_t j = k + 1;
    for (;;) {
      if (tok[j].text == "." && tok[j + 1].kind == Tok::Ident) j += 2;
      else if (tok[j].text == "[") j = pe.MatchClose(j);
      else return j;
    }
  };
  for (auto& body : pe.bodies) {
    if (!body.open) continue;
    for (size_t k = body.open + 1; k + 4 < body.close; ++k) {
      const std::string& prev = tok[k - 1].text;
      if (prev != ";" && prev != "{" && prev != "}") continue;
      int n = 0;
      size_t lb = 0, le = 0, eq = 0;
      if (tok[k].text == "(" && tok[k + 2].text == ")" && (n = components(tok[k + 1].text)) > 0) {
        lb = k + 3;
        le = lvalueEnd(lb);
        eq = le;
      } else if (tok[k + 1].text == "(" && (n = components(tok[k].text)) > 0) {
        lb = k + 2;
        le = lvalueEnd(lb);
        if (tok[le].text != ")") continue;
        eq = le + 1;
      } else {
        continue;
      }
      if (le == lb || tok[eq].text != "=" || tok[eq + 1].text == "=") continue;
      size_t end = pe.ListEnd(eq + 1, body.close);
      if (end >= body.close || tok[end].text != ";" || end == eq + 1) continue;
      std::string type = tok[k].text == "(" ? tok[k + 1].text : tok[k].text;
      std::string lhs = pe.Slice(lb, le);
      bool swizzled = le >= lb + 2 && tok[le - 2].text == ".";
      if (!swizzled) lhs += std::string(".xyzw").substr(0, static_cast<size_t>(n) + 1);
      pe.Rewrite(k, end, lhs + " = (" + type + ")(" + pe.Slice(eq + 1, end) + ")");
      k = end;
    }
  }
}

// `float4 acc[2] = { 1, 0, 0, 1, 0, 1, 0, 1 };` inside a function: regrouped like globals
// (ParsedEffect::Regroup), since the compiler does not fill an aggregate from a flat list.
void RegroupLocalInitialisers(ParsedEffect& pe, EffectSource&) {
  for (auto& body : pe.bodies) {
    if (!body.open) continue;
    for (size_t k = body.open + 1; k + 3 < body.close; ++k) {
      const std::string& prev = pe.T(k - 1).text;
      if (prev != ";" && prev != "{" && prev != "}" && !IsModifier(prev)) continue;
      if (pe.T(k).kind != Tok::Ident || pe.T(k + 1).kind != Tok::Ident) continue;
      size_t j = k + 2;
      int arraySize = 0;
      if (pe.T(j).text == "[" && pe.T(j + 1).kind == Tok::Number && pe.T(j + 2).text == "]") {
        arraySize = std::atoi(pe.T(j + 1).text.c_str());
        j += 3;
      }
      if (pe.T(j).text != "=" || pe.T(j + 1).text != "{") continue;
      bool unbalanced = false;
      size_t e = pe.MatchClose(j + 1, &unbalanced);
      if (unbalanced || e > body.close) continue;
      std::string grouped = pe.Regroup(pe.T(k).text, arraySize, j + 1, e);
      if (!grouped.empty() && pe.Untouched(j + 1, e)) pe.Rewrite(j + 1, e, grouped);
      k = e;
    }
  }
}

// `float4(a, b) = v;` with several variables inside the constructor: each takes its
// share of the value's components, in order. As with one variable, the compiler does not
// take a constructor on the left, so it becomes one assignment per variable.
void RewriteLvalueLists(ParsedEffect& pe, EffectSource& src) {
  static const char* kSwz = "xyzw";
  for (auto& body : pe.bodies) {
    if (!body.open) continue;
    for (size_t k = body.open + 1; k + 4 < body.close; ++k) {
      const std::string& prev = pe.T(k - 1).text;
      if ((prev != ";" && prev != "{" && prev != "}" && prev != ")") || pe.T(k + 1).text != "(") continue;
      const int total = Components(pe.T(k).text);
      if (total < 2 || total > 4 || pe.T(k).text.find('x') != std::string::npos) continue;
      bool unbalanced = false;
      size_t close = pe.MatchClose(k + 1, &unbalanced);
      if (unbalanced || close >= body.close || pe.T(close).text != "=" || pe.T(close + 1).text == "=") continue;
      // Only plain variables of known types, separated by commas.
      std::vector<std::pair<std::string, int>> vars;
      bool plain = true;
      for (size_t j = k + 2; j + 1 < close; j += 2) {
        std::string type = pe.T(j).kind == Tok::Ident ? TypeOf(pe, src, body.start, pe.T(j).text, k) : "";
        int n = Components(type);
        plain = plain && n >= 1 && n <= 4 && type.find('x') == std::string::npos &&
                (pe.T(j + 1).text == "," || j + 2 == close);
        if (!plain) break;
        vars.push_back({pe.T(j).text, n});
      }
      int sum = 0;
      for (auto& v : vars) sum += v.second;
      if (!plain || vars.size() < 2 || sum != total) continue;
      size_t end = pe.ExpressionEnd(close + 1, body.close);
      if (end >= body.close || pe.T(end).text != ";" || end == close + 1 || !pe.Untouched(k, end)) continue;
      std::string value = "((" + pe.T(k).text + ")(" + pe.Slice(close + 1, end) + "))";
      std::string text;
      int at = 0;
      for (auto& v : vars) {
        text += (text.empty() ? "" : ", ") + v.first + " = " + value + "." + std::string(kSwz + at, kSwz + at + v.second);
        at += v.second;
      }
      pe.Rewrite(k, end, text);
      k = end;
    }
  }
}

// A matrix swizzle of several elements (`m._m30_m31_m32`, `m._41_42_43`) is a vector of
// those elements; the compiler does not take it, so it becomes the vector built from them.
void RewriteMatrixSwizzles(ParsedEffect& pe, EffectSource&) {
  auto elements = [](const std::string& s, std::vector<std::pair<int, int>>* out) {
    out->clear();
    size_t at = 0;
    while (at < s.size()) {
      if (s[at] != '_') return false;
      if (at + 4 <= s.size() && s[at + 1] == 'm' &&
          std::isdigit(static_cast<unsigned char>(s[at + 2])) && std::isdigit(static_cast<unsigned char>(s[at + 3]))) {
        out->push_back({s[at + 2] - '0', s[at + 3] - '0'});
        at += 4;
      } else if (at + 3 <= s.size() && std::isdigit(static_cast<unsigned char>(s[at + 1])) &&
                 std::isdigit(static_cast<unsigned char>(s[at + 2]))) {
        out->push_back({s[at + 1] - '1', s[at + 2] - '1'});
        at += 3;
      } else {
        return false;
      }
    }
    for (auto& e : *out)
      if (e.first < 0 || e.first > 3 || e.second < 0 || e.second > 3) return false;
    return out->size() >= 2 && out->size() <= 4;
  };
  std::vector<std::pair<int, int>> el;
  for (auto& body : pe.bodies) {
    if (!body.open) continue;
    for (size_t k = body.open + 2; k + 1 < body.close; ++k) {
      if (pe.T(k).text != "." || pe.T(k + 1).kind != Tok::Ident || !elements(pe.T(k + 1).text, &el)) continue;
      if (pe.T(k + 2).text == "=" && pe.T(k + 3).text != "=") continue;  // written: left alone
      // The operand: a name with its members and indices, or a bracketed expression.
      size_t b = k - 1;
      for (;;) {
        if (pe.T(b).text == "]" || pe.T(b).text == ")") {
          size_t o = pe.MatchOpen(b, body.open + 1);
          if (o == b) break;
          b = o;
          if (pe.T(b).text == "(" && pe.T(b - 1).kind == Tok::Ident) --b;  // a call
          else if (pe.T(b).text == "[") --b;
          else break;
        } else if (pe.T(b).kind == Tok::Ident && pe.T(b - 1).text == "." && pe.T(b - 2).kind == Tok::Ident) {
          b -= 2;
        } else {
          break;
        }
      }
      if (b <= body.open || !(pe.T(b).kind == Tok::Ident || pe.T(b).text == "(") || !pe.Untouched(b, k + 2)) continue;
      std::string op = "(" + pe.Slice(b, k) + ")", v = "float" + std::to_string(el.size()) + "(";
      for (size_t e = 0; e < el.size(); ++e)
        v += (e ? ", " : "") + op + "[" + std::to_string(el[e].first) + "][" + std::to_string(el[e].second) + "]";
      pe.Rewrite(b, k + 2, v + ")");
      k += 1;
    }
  }
}

// `lerp` of two matrices blends element by element. The compiler does not take it for
// matrices the way the Direct3D 9 one does, so it is written out as `x + (y - x) * t`.
void RewriteMatrixLerps(ParsedEffect& pe, EffectSource& src) {
  for (auto& body : pe.bodies) {
    if (!body.open) continue;
    for (size_t k = body.open + 1; k + 3 < body.close; ++k) {
      if (pe.T(k).text != "lerp" || pe.T(k + 1).text != "(") continue;
      bool unbalanced = false;
      size_t close = pe.MatchClose(k + 1, &unbalanced);
      if (unbalanced || close > body.close) continue;
      size_t a1 = pe.ExpressionEnd(k + 2, close - 1);
      if (pe.T(a1).text != ",") continue;
      size_t a2 = pe.ExpressionEnd(a1 + 1, close - 1);
      if (pe.T(a2).text != "," || pe.ExpressionEnd(a2 + 1, close - 1) != close - 1) continue;
      bool matrix = false;
      for (size_t x : {k + 2, a1 + 1})
        if (pe.T(x).kind == Tok::Ident && (pe.T(x + 1).text == "," || x + 1 == a1 || x + 1 == a2))
          matrix |= IsMatrixType(TypeOf(pe, src, body.start, pe.T(x).text, k));
      if (!matrix || !pe.Untouched(k, close)) continue;
      std::string x = "(" + pe.Slice(k + 2, a1) + ")", y = "(" + pe.Slice(a1 + 1, a2) + ")", t = "(" + pe.Slice(a2 + 1, close - 1) + ")";
      pe.Rewrite(k, close, "(" + x + " + (" + y + " - " + x + ") * " + t + ")");
      k = close - 1;
    }
  }
}

// Parameters that a function body assigns to. The Direct3D 9 compiler gives each
// invocation its own copy of such a parameter; here the copy is a static global filled
// from the uniform when the entry point starts, and the bodies use the copy. It runs after
// the rewrites that replace whole constructs, so it renames inside their text as well.
void RewriteWrittenGlobals(ParsedEffect& pe, EffectSource& src) {
  const std::vector<Token>& tok = pe.tokens;
  std::map<std::string, const ParameterDecl*> params;
  for (auto& param : src.parameters) params[param.name] = &param;
  std::set<std::string> written;
  // `float2(P.xy) = v;` and `float4(a, P) = v;`: the variable k is an argument of a type
  // constructor that stands on the left of an assignment.
  auto inLvalueConstructor = [&](size_t k, const FunctionBody& body) {
    size_t end = pe.ListEnd(k, body.close);
    if (end + 2 >= body.close || tok[end].text != ")") return false;
    size_t open = pe.MatchOpen(end, body.open + 1);
    return open != end && open > body.open + 1 && tok[open].text == "(" && Components(tok[open - 1].text) > 0 &&
           tok[end + 1].text == "=" && tok[end + 2].text != "=";
  };
  auto isWrite = [&](size_t k, size_t close) {
    if (k > 0 && (tok[k - 1].text == "." || (tok[k - 1].text == "+" && k > 1 && tok[k - 2].text == "+") ||
                  (tok[k - 1].text == "-" && k > 1 && tok[k - 2].text == "-")))
      return tok[k - 1].text != ".";
    size_t j = k + 1;
    while (j < close) {  // .swizzle and [index] selectors
      if (tok[j].text == "." && j + 1 < close && tok[j + 1].kind == Tok::Ident) {
        j += 2;
      } else if (tok[j].text == "[") {
        j = pe.MatchClose(j);
      } else {
        break;
      }
    }
    if (j + 1 >= close) return false;
    const std::string& x = tok[j].text;
    const std::string& y = tok[j + 1].text;
    if (tok[j].kind != Tok::Punct) return false;
    if (x == "=" && y != "=") return true;
    static const std::set<std::string> kOps = {"+", "-", "*", "/", "%", "&", "|", "^"};
    if (kOps.count(x) && y == "=" && tok[j + 1].begin == tok[j].end) return true;
    if ((x == "+" || x == "-") && y == x && tok[j + 1].begin == tok[j].end) return true;  // P++
    return false;
  };
  for (auto& body : pe.bodies) {
    if (!body.open) continue;
    for (size_t k = body.open + 1; k + 1 < body.close; ++k)
      if (tok[k].kind == Tok::Ident && params.count(tok[k].text) && !body.params.count(tok[k].text) &&
          (isWrite(k, body.close) || (tok[k - 1].text != "." && inLvalueConstructor(k, body))))
        written.insert(tok[k].text);
  }
  for (const std::string& name : written) {
    const ParameterDecl& param = *params[name];
    std::string copy = "dp_w_" + name;
    for (auto& r : pe.edits)
      for (auto& pr : r.params)
        if (pr.first == name) r.text += "static " + param.type + " " + copy + pr.second + "; ";
    src.prologue.push_back(copy + " = " + name + ";");
    for (auto& body : pe.bodies) {
      if (!body.open || body.params.count(name)) continue;
      // A construct an earlier rewrite replaced is written again from its own text: the
      // name is renamed there, not over the replaced tokens.
      for (auto& r : pe.replaced) {
        if (r.first <= body.open || r.second > body.close) continue;
        bool uses = false;
        for (size_t k = r.first; k < r.second; ++k)
          uses |= tok[k].kind == Tok::Ident && tok[k].text == name && tok[k - 1].text != ".";
        if (!uses) continue;
        for (auto& e : pe.edits)
          if (e.begin == tok[r.first].begin && e.end == tok[r.second - 1].end) e.text = RenameVariable(e.text, name, copy);
      }
      for (size_t k = body.open + 1; k + 1 < body.close; ++k) {
        bool inReplaced = false;
        for (auto& r : pe.replaced) inReplaced |= k >= r.first && k < r.second;
        if (!inReplaced && tok[k].kind == Tok::Ident && tok[k].text == name && tok[k - 1].text != ".")
          pe.edits.push_back({tok[k].begin, tok[k].end, copy, {}, {}});
      }
    }
  }
}

// half is float in the compiler's Direct3D 9 mode, so `half3 f(half3)` next to
// `float3 f(float3)` is a second body for one function. The Direct3D 9 compiler keeps
// them apart, and both compute the same at float precision: the half one goes.
void MergeHalfOverloads(ParsedEffect& pe, EffectSource&) {
  const std::vector<Token>& tok = pe.tokens;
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
  auto params = [&](const FunctionBody& b) {
    std::string n = normal(b.signature);
    size_t at = n.find(" " + b.name + " ( ");
    return at == std::string::npos ? n : n.substr(at);
  };
  for (auto& h : pe.bodies) {
    if (h.signature.find("half") == std::string::npos) continue;
    for (auto& f : pe.bodies) {
      if (&f == &h || f.name != h.name || f.signature.find("half") != std::string::npos) continue;
      if (params(f) != params(h)) continue;
      // Rewrites inside the removed body go with it.
      const size_t b = tok[h.start].begin, e = tok[h.end - 1].end;
      pe.edits.erase(std::remove_if(pe.edits.begin(), pe.edits.end(),
                                 [&](const TextEdit& r) { return r.begin >= b && r.end <= e && r.samplers.empty(); }),
                  pe.edits.end());
      pe.edits.push_back({b, e, "", {}, {}});
      break;
    }
  }
}

}  // namespace

void ApplyRewrites(ParsedEffect& pe, EffectSource& src) {
  // The order matters: a later pass leaves alone what an earlier one took (Untouched,
  // ParsedEffect::replaced), and the half overloads go last, with the edits inside them.
  DropUniformParameters(pe, src);
  FixSamplerTypes(pe, src);
  FixSampledObjects(pe, src);
  RewriteArrayCasts(pe, src);
  RewriteLvalueConstructors(pe, src);
  RegroupLocalInitialisers(pe, src);
  RewriteLvalueLists(pe, src);
  RewriteMatrixSwizzles(pe, src);
  RewriteMatrixLerps(pe, src);
  RewriteWrittenGlobals(pe, src);
  MergeHalfOverloads(pe, src);
}

}  // namespace fx
