// platform/fx/program_cache: compiled effects and their GL programs, shared by content.
//
// Compiling an effect file is expensive (HLSL -> SPIR-V -> GLSL -> GL link), and several
// effects load the same file. The cache keys compiled effects by the preprocessed text
// (so an edited include recompiles) and the file name, and keeps the device's programs
// for as long as some Effect uses them. Parameter values are never shared.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fx/effect_compiler.h"
#include "platform/fx/effect_states.h"
#include "platform/gfx/device.h"

namespace fx {

// A uniform parameter of the effect as every pass sees it.
struct ParamInfo {
  std::string name;
  UniformType type;
  bool isBool = false;               // declared bool: stored as 0 or 1
  std::vector<uint32_t> initial;     // natural order, from the initialiser
};

// A texture unit a pass uses and what the effect puts there.
struct PassUnit {
  int unit = 0;
  int textureSlot = -1;               // index into CompiledEffect::textures, -1 = left to the device
  std::vector<ResolvedState> states;  // the sampler's state block
};

// One program of a pass with what feeds it.
struct PassVariant {
  CompiledProgram program;
  // (field index in the stage's layout, parameter index) for each stage's globals.
  std::vector<std::pair<int, int>> vertexFields, fragmentFields;
  std::vector<PassUnit> units;
};

struct PassInfo {
  // One variant, or one per pair of choices when the pass names shader arrays
  // (`VertexShader = (vsArray[n]);`): variant = vertexChoice * pixelChoices + pixelChoice.
  std::vector<PassVariant> variants;
  int pixelChoices = 1, vertexChoices = 1;
  std::string vertexSelector, pixelSelector;  // parameter or number choosing; "" = 0
  std::vector<ResolvedState> states;  // the pass's own assignments, in file order
  // `WorldTransform[0] = (m);` and kin: device transforms set from matrix parameters.
  std::vector<std::pair<gfx::TransformType, std::string>> transforms;
};

struct TechniqueInfo {
  std::string name;
  std::vector<PassInfo> passes;
  // Why the technique cannot be used (the messages of what has no translation or does not
  // compile, with file and line), "" when it can; such a technique has no passes, is
  // reported when loaded and when chosen, and the others still work.
  std::string unavailable;
};

// Everything device-independent about one effect file.
struct CompiledEffect {
  std::string fileName;
  std::vector<ParamInfo> params;
  std::map<std::string, int> paramIndex;
  std::vector<std::string> textures;
  std::map<std::string, int> textureIndex;
  std::vector<TechniqueInfo> techniques;
  int usableTechniques = 0;  // techniques without `unavailable`
};

// The GL programs of one compiled effect on one device (technique, pass).
struct DevicePrograms {
  gfx::Device* device = nullptr;
  std::vector<std::vector<std::vector<gfx::ProgramHandle>>> programs;  // [technique][pass][variant]
  std::vector<std::string> unusable;  // per technique: why the device refused a program, "" when none
  ~DevicePrograms();
};

// Runs the preprocessor (macros, #if, #include relative to the including file), with the
// host's definitions in force before the first line.
// `includes` (optional) receives every included file with the text that was read.
bool Preprocess(const std::string& text, const std::string& fileName, std::string* out, std::string* errors,
                const std::vector<Define>& defines = {},
                std::vector<std::pair<std::string, std::string>>* includes = nullptr);

// Parses and compiles preprocessed text into a CompiledEffect (no cache); `isolate` as
// for RunIsolated.
std::shared_ptr<const CompiledEffect> BuildEffect(const std::string& preprocessed, const std::string& fileName,
                                                  std::string* errors, bool isolate = true);

class ProgramCache {
 public:
  // The compiled effect for a file's text; compiles on the first request.
  // `includedFiles` (optional) receives the files the text includes, each once, in the order
  // the preprocessor first read them; also when the text fails to compile (as far as the
  // preprocessor got), so live editing can watch the file that broke it.
  std::shared_ptr<const CompiledEffect> GetEffect(const std::string& text, const std::string& fileName,
                                                  std::string* errors, const std::vector<Define>& defines = {},
                                                  std::vector<std::string>* includedFiles = nullptr);
  // The device's programs of a compiled effect; links on the first request while none is alive.
  std::shared_ptr<DevicePrograms> GetPrograms(gfx::Device& device, const std::shared_ptr<const CompiledEffect>& effect,
                                              std::string* errors);
  // Forgets every compiled effect (programs go with their last user).
  void Clear();

  // How often work was done (tests and benchmarks read them).
  int compiles = 0;
  int links = 0;
  // Compiles run in a child process, where a crash of the compiler library cannot end
  // the player (see isolated_call.h); a benchmark turns this off to measure what that costs.
  bool isolate = true;

 private:
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const CompiledEffect>> effects_;
  // File name, text and macros -> the preprocessed key and the includes it read.
  struct Source {
    std::pair<std::string, std::string> effect;
    std::vector<std::pair<std::string, std::string>> includes;
  };
  std::map<std::string, Source> sources_;
  std::map<std::pair<gfx::Device*, const CompiledEffect*>, std::weak_ptr<DevicePrograms>> programs_;
};

// The one cache of the program (main thread only).
ProgramCache& GlobalProgramCache();

}  // namespace fx
