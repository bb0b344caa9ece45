// platform/fx/effect_compiler: HLSL entry points to GLSL 4.50 programs with reflection.
//
// Each entry point goes through glslang's HLSL front end (Direct3D 9 compatible mode,
// user semantics kept as decorations) to SPIR-V, and SPIRV-Cross turns a vertex and a
// pixel entry point of one pass into a pair of GLSL sources that link together:
// varyings get locations by semantic, the Direct3D 9 system semantics (POSITION out,
// COLORn out, DEPTH, VPOS, VFACE, PSIZE) become their GL built-ins, samplers get the
// texture unit of their register, and each stage's globals become one std140 block
// whose layout is reflected here so parameters can be packed on the CPU.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/fx/effect_source.h"

namespace fx {

enum class ScalarKind : uint8_t { Float, Int, UInt, Bool, Struct };

struct UniformField;

// Type of a uniform, in the terms of the HLSL declaration (rows x cols as written).
struct UniformType {
  ScalarKind kind = ScalarKind::Float;
  int rows = 1;                // 1 for scalars and vectors
  int cols = 1;                // vector size, or matrix columns
  int arraySize = 0;           // 0 when not an array
  uint32_t arrayStride = 0;
  uint32_t matrixStride = 0;
  bool columnsContiguous = true;     // HLSL column-major packing (the default)
  std::vector<UniformField> fields;  // for structs
  // Number of 32-bit values of the whole uniform in natural order (row by row, element by
  // element, member by member); what SetValue fills.
  int Words() const;
  // Byte offset of value `word` (natural order) relative to the uniform's offset.
  uint32_t OffsetOfWord(int word) const;
};

struct UniformField {
  std::string name;
  uint32_t offset = 0;
  UniformType type;
};

// The globals block of one stage.
struct UniformLayout {
  uint32_t size = 0;  // bytes
  std::vector<UniformField> fields;
};

// A texture unit a program samples, and what feeds it.
struct SamplerUnit {
  int unit = 0;
  std::string sampler;  // the sampler (or SamplerState) name as declared
  std::string texture;  // the shader-model-4 texture object, "" for Direct3D 9 samplers
};

// A vertex attribute and the semantic that names it.
struct VertexInput {
  int location = 0;
  std::string usage;  // semantic without its index, upper case ("TEXCOORD")
  int usageIndex = 0;
};

// One pass, ready for the device.
struct CompiledProgram {
  std::string vertexGlsl;
  std::string fragmentGlsl;
  std::vector<VertexInput> inputs;
  UniformLayout vertexUniforms;    // block binding 0
  UniformLayout fragmentUniforms;  // block binding 1
  std::vector<SamplerUnit> samplers;
  std::string debugName;
  bool fixedFunction = false;  // neither shader: drawn by the device's fixed-function program
};

// The vertex stage of a pass that has only a pixel shader, and the matrix it transforms by
// (the effect keeps it equal to the device's world x view x projection).
constexpr const char* kFixedVertexEntry = "dp_FixedVS";
constexpr const char* kFixedWorldViewProj = "dp_FixedWorldViewProj";
// The pixel stage of a pass that has only a vertex shader, and the device states it reads
// (per stage: colour op, arg1, arg2 and "texture bound"; alpha op, arg1, arg2 and the
// coordinate set; result register, colour and alpha arg0; the texture factor).
constexpr const char* kFixedPixelEntry = "dp_FixedPS";
constexpr const char* kFixedStageColor = "dp_FixedStageColor";
constexpr const char* kFixedStageAlpha = "dp_FixedStageAlpha";
constexpr const char* kFixedStageMore = "dp_FixedStageMore";
constexpr const char* kFixedTFactor = "dp_FixedTFactor";
// The bump-mapping matrix of every stage (00, 01, 10, 11) and its luminance scale and
// offset, for the ps_1_x bump instructions; the effect keeps them equal to the device's.
constexpr const char* kBumpEnvMat = "dp_BumpEnvMat";
constexpr const char* kBumpEnvL = "dp_BumpEnvL";

// Splits "TEXCOORD3" into ("TEXCOORD", 3); the name is upper-cased.
void SplitSemantic(const std::string& semantic, std::string* base, int* index);

// The texture unit of every Direct3D 9 sampler of the file: its register(sN), or else the
// lowest unit no explicit register takes, in declaration order.
std::map<std::string, int> AssignSamplerUnits(const EffectSource& source);

// Starts the HLSL compiler library once for the process; whatever calls into it
// (the preprocessor, the compiler) calls this first.
void InitGlslang();

// Compiles the entry points of passes. Entry points are compiled to SPIR-V once per
// Compiler, so passes that share a shader do not compile it again.
class Compiler {
 public:
  // `isolate` false compiles in this process instead of a child (see RunIsolated).
  explicit Compiler(const EffectSource& source, bool isolate = true);
  ~Compiler();
  // Builds the pass's programs. On failure returns false and appends the compiler's
  // messages ("file(line): error: ...", one per line) to `errors`.
  bool CompilePass(const PassDecl& pass, CompiledProgram* out, std::string* errors);
  // The same with the pass's shaders replaced (one choice of a shader array).
  bool CompilePass(const PassDecl& pass, const ShaderBinding& vertexShader, const ShaderBinding& pixelShader,
                   CompiledProgram* out, std::string* errors);
  // Queues the entry points a pass will need; CompilePending then compiles everything
  // queued at once, in a child process (see isolated_call.h). Passes compiled without
  // queueing compile their entry points on demand.
  bool Prepare(const ShaderBinding& vertexShader, const ShaderBinding& pixelShader, const SourceLoc& loc,
               std::string* errors);
  bool CompilePending(std::string* errors);

 private:
  struct Stage;
  struct Pending {
    std::string hlsl, entry, fileName;
    bool vertex = true;
  };
  static std::string StageKey(const ShaderBinding& binding, bool vertex);
  // The shaders that really run: a missing one becomes the fixed-function stage; false
  // when there is neither.
  static bool Effective(const ShaderBinding& vertexShader, const ShaderBinding& pixelShader, const SourceLoc& loc,
                        ShaderBinding* vs, ShaderBinding* ps);
  bool PrepareStage(const ShaderBinding& binding, bool vertex, std::string* errors);
  bool CompileStage(const ShaderBinding& binding, bool vertex, const Stage** out, std::string* errors);
  const EffectSource& source_;
  bool isolate_;
  std::map<std::string, int> units_;
  std::map<std::string, std::unique_ptr<Stage>> stages_;
  std::map<std::string, Pending> pending_;
  std::map<std::string, std::string> failed_;  // entry point key -> its messages
};

}  // namespace fx
