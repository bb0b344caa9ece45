// platform/fx/effect_parse: the first of the effect-file front end's three steps.
//
// ParseEffect (effect_source.h) runs them in order:
//   1. parse (here): reads the effect level of the file (techniques and passes, texture
//      and sampler declarations, annotations, initialised parameters, function headers)
//      into the declarations of an EffectSource, and notes in a ParsedEffect the text
//      edits that take the effect-only syntax out of the HLSL;
//   2. rewrite (effect_rewrites.h): one pass per HLSL construct that the compiler does not
//      take as the Direct3D 9 one does, each adding edits of its own;
//   3. emit (effect_emit.h): applies every edit to the text, keeping its lines in place.
// ParsedEffect is what the steps hand on: the tokens, the edits, the functions' bodies and
// the other facts the later steps look up, with the token queries they share.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fx/effect_lexer.h"
#include "platform/fx/effect_source.h"

namespace fx {

// Bytes [begin, end) of the text replaced by `text` when the HLSL is emitted.
struct TextEdit {
  size_t begin, end;
  std::string text;
  std::vector<size_t> samplers;  // sampler declarations written here once their types are known
  // Parameters declared here, with their array brackets as written.
  std::vector<std::pair<std::string, std::string>> params;
};

// A function as written: its tokens from the header's start to past its body (or `;`).
struct FunctionBody {
  std::string name;
  std::string signature;  // return and parameter types and names, for overloads
  std::set<std::string> params;
  size_t paramsOpen = 0, paramsClose = 0;  // the parameter list: its `(`, and past its `)`
  size_t start = 0, open = 0, close = 0, end = 0;  // open 0: a prototype
};

// A member of a struct declared at global scope, for regrouping flat initialisers.
struct StructMember {
  std::string type, name;
  int arraySize = 0;
};

struct ParsedEffect {
  const std::string* text = nullptr;  // the preprocessed text the tokens point into
  std::vector<Token> tokens;          // ends with a Tok::End token
  std::vector<std::string> files;     // file names the tokens' `file` indices name
  std::vector<TextEdit> edits;        // in the order found; emit sorts them
  std::vector<FunctionBody> bodies;
  std::set<std::string> functionNames;
  std::map<std::string, std::vector<StructMember>> structs;
  // `VertexShader vs = compile ...;` variables, which passes may name.
  std::vector<std::pair<std::string, ShaderBinding>> shaderVars;
  // Array size (0 when none) of each sampler of EffectSource::samplers, by index.
  std::vector<int> samplerArray;
  // Token ranges that a rewrite has replaced as a whole: later rewrites that rename
  // identifiers leave them alone.
  std::vector<std::pair<size_t, size_t>> replaced;

  // Token k, or the end token past the last one (the rewrites look a few tokens ahead).
  const Token& T(size_t k) const { return k < tokens.size() ? tokens[k] : tokens.back(); }
  // Index just past the bracket that closes the one at `open`; the end token's index, with
  // `*unbalanced` set, when nothing closes it.
  size_t MatchClose(size_t open, bool* unbalanced = nullptr) const;
  // Index of the `(`, `[` or `{` that the bracket at `close` closes; `close` when none.
  size_t MatchOpen(size_t close, size_t floor) const;
  // End of the expression starting at k: the first `,`, `;` or unmatched closing bracket.
  size_t ExpressionEnd(size_t k, size_t limit) const;
  // End of the comma-separated expressions starting at k (an argument list, the value of
  // an assignment): the first `;` or unmatched closing bracket.
  size_t ListEnd(size_t k, size_t limit) const;
  // Tokens b..e-1 joined by single spaces (directives left out).
  std::string Join(size_t b, size_t e) const;
  // The text of tokens b..e-1 as written.
  std::string Slice(size_t b, size_t e) const;
  // True when no edit has taken any of the text of tokens b..e-1 yet.
  bool Untouched(size_t b, size_t e) const;
  // Replaces tokens b..e-1 with `text` and marks the range as rewritten.
  void Rewrite(size_t b, size_t e, std::string text);

  // Scalars of a type with its array size; 0 when unknown (a struct counts its members).
  int Scalars(const std::string& type, int arraySize, int depth = 0) const;
  // A brace list for an aggregate regrouped the way the Direct3D 9 compiler reads it: the
  // scalars fill the aggregate in order whatever braces stand between them
  // (`float4 t[2] = {1,0,0,1, 0,1,0,1}` -> `{float4(1,0,0,1), float4(0,1,0,1)}`, and arrays
  // of structs alike); "" when the initialiser in tokens b..e-1 is not such a list.
  std::string Regroup(const std::string& type, int arraySize, size_t b, size_t e) const;

 private:
  // The initialiser of `type` built from scalar items the way the compiler fills it.
  std::string Build(const std::string& type, int arraySize, const std::vector<std::string>& items, size_t* at) const;
};

// The number of scalars of a basic type ("float3" 3, "half4x4" 16), 0 when not basic.
int Components(const std::string& type);

bool IsDx9TextureType(const std::string& t);
bool IsDx9SamplerType(const std::string& t);
bool IsSm4SamplerType(const std::string& t);
bool IsSm4TextureType(const std::string& t);  // Texture2D, TextureCube, Texture2DArray, ...
bool IsModifier(const std::string& t);         // static, uniform, const, row_major, ...

// Step 1: tokenizes `text` (which must outlive `parsed`), fills the declarations of `out`
// and notes the edits for the effect-only syntax. Passes that name shader variables get
// the variables' bindings, and assembly shaders the constants and samplers their pass
// sets. On failure returns false and sets `error` to one FormatError line.
bool ParseEffectText(const std::string& text, const std::string& fileName, EffectSource* out, ParsedEffect* parsed,
                     std::string* error);

}  // namespace fx
