// platform/fx/effect_source: the effect-file front end.
//
// An effect file is HLSL plus effect-only syntax: techniques and passes with state
// assignments, texture declarations, sampler_state blocks, annotations and initialised
// global parameters. ParseEffect reads that level itself and hands back plain HLSL that
// the HLSL compiler accepts, together with what the runtime needs (parameters with their
// initial values, samplers with their states, techniques and passes). The HLSL keeps the
// line structure of its input, including `#line` directives, so compiler messages point
// at the original file and line. It runs in three steps: parse (effect_parse.h), the
// rewrite passes (effect_rewrites.h) and emit (effect_emit.h).
#pragma once

#include <string>
#include <vector>

namespace fx {

// Where something was written: file name as the preprocessor names it, line from 1.
struct SourceLoc {
  std::string file;
  int line = 0;
};

// `<type name = value; ...>` after a declaration, a technique or a pass.
struct Annotation {
  std::string type;
  std::string name;
  std::string value;  // value tokens joined by spaces (strings keep their quotes)
};

// `Name[index] = value;` inside a pass, a sampler_state block or a state object.
struct StateAssignment {
  std::string name;
  int index = -1;                   // -1 when no [index] was written
  std::vector<std::string> value;   // tokens of the value, `<`/`>` brackets removed
  SourceLoc loc;
};

// A global uniform that the application sets by name.
struct ParameterDecl {
  std::string type;       // the declared type text ("float4x4")
  std::string name;
  std::string semantic;   // "" when none
  int arraySize = 0;      // 0 when not an array
  int registerIndex = -1; // register(cN), or -1
  bool hasInitializer = false;
  std::vector<double> initialValues;  // flattened initialiser, when it could be evaluated
  std::vector<Annotation> annotations;
  SourceLoc loc;
};

// A texture object the application sets with SetTexture: an effect `texture` declaration
// (removed from the HLSL) or a shader-model-4 `Texture2D` and kin (kept).
struct TextureDecl {
  std::string type;
  std::string name;
  bool shaderObject = false;  // true for Texture2D & co., which stay in the HLSL
  int registerIndex = -1;     // register(tN) of a shader object
  std::vector<Annotation> annotations;
  SourceLoc loc;
};

// A sampler: `sampler2D s = sampler_state { ... }`, plain `sampler s : register(s2)`, or a
// shader-model-4 `SamplerState s { ... }`.
struct SamplerDecl {
  std::string type;        // as emitted: "sampler2D", "samplerCUBE", "SamplerState", ...
  std::string name;
  int registerIndex = -1;  // register(sN), or -1
  std::string texture;     // `Texture = <t>` of its state block, or ""
  std::vector<StateAssignment> states;  // the other assignments of the block
  SourceLoc loc;
};

// `compile vs_3_0 F(args)` (or CompileShader(vs_4_0, F())) of a pass.
struct ShaderBinding {
  bool present = false;            // false for a missing assignment or `= NULL`
  std::string profile;             // "vs_3_0"
  std::string entry;               // "F"
  std::vector<std::string> args;   // literal arguments for F's uniform parameters
  SourceLoc loc;
  // An assembly shader (`asm { ps_1_1 ... }`): its text; `profile` is its version line.
  std::string asmText;
  int asmLine = 0;  // file line of the block's first text line
  // Constant registers an assembly shader reads, set by the pass (`PixelShaderConstant1[2]
  // = <p>;`): register -> parameter name, and how many registers the parameter fills.
  struct AsmConstant {
    int reg = 0;
    int count = 1;
    std::string parameter;
    std::string literal;  // `= {0.5, 0.5, 0.5, 1};` as a float4 expression, "" for a parameter
  };
  std::vector<AsmConstant> asmConstants;
  // `Sampler[n] = (s);` of the pass: stage -> sampler, for an assembly shader's sN and tN.
  std::vector<std::pair<int, std::string>> asmSamplers;
  // A shader array chosen when the pass begins (`(vsArray[n])`): its elements, and the
  // parameter (or number) that picks one.
  std::vector<ShaderBinding> choices;
  std::string selector;
};

struct PassDecl {
  std::string name;
  ShaderBinding vertexShader;
  ShaderBinding pixelShader;
  std::vector<StateAssignment> states;  // render and sampler states, in file order
  std::vector<Annotation> annotations;
  SourceLoc loc;
};

struct TechniqueDecl {
  std::string name;
  std::vector<PassDecl> passes;
  std::vector<Annotation> annotations;
  SourceLoc loc;
};

// Everything ParseEffect extracts from one (preprocessed) effect file.
struct EffectSource {
  std::string hlsl;  // plain HLSL for the compiler, line structure preserved
  std::vector<ParameterDecl> parameters;
  std::vector<TextureDecl> textures;
  std::vector<SamplerDecl> samplers;
  std::vector<TechniqueDecl> techniques;
  // Signatures of functions, so that entry points with literal arguments can be wrapped.
  struct FunctionDecl {
    std::string name;
    std::string returnType;      // tokens before the name
    std::string returnSemantic;  // "" when none
    struct Param {
      std::string text;  // the whole parameter as written
      std::string name;
      bool isUniform = false;
    };
    std::vector<Param> params;
    SourceLoc loc;
  };
  std::vector<FunctionDecl> functions;
  // Statements every entry point runs first: copies of parameters that shaders write, and
  // static globals whose initialisers call functions (both moved out of global scope).
  std::vector<std::string> prologue;
};

// A macro the host defines for an effect file (`#define name value`).
struct Define {
  std::string name;
  std::string value;
};

// One message in the form the system shows: "file(line): error: text".
std::string FormatError(const SourceLoc& loc, const std::string& text);

// Parses preprocessed effect text (comments and macros already expanded; `#line`
// directives name files and lines). `fileName` names the text until the first `#line`.
// On failure returns false and sets `error` to one FormatError line.
bool ParseEffect(const std::string& text, const std::string& fileName, EffectSource* out,
                 std::string* error);

// HLSL with a wrapper entry point appended for a binding that passes literal arguments
// (`compile ps_3_0 F(true)`); returns the name to compile. Without arguments returns the
// entry itself and leaves `hlsl` alone. False with `error` when F is unknown or the
// arguments do not fit its uniform parameters.
bool PrepareEntryPoint(const EffectSource& source, const ShaderBinding& binding, std::string* hlsl,
                       std::string* entryName, std::string* error);

}  // namespace fx
