// platform/fx/effect: a compiled effect file on a device, with its own parameter values.
//
// Behaves like the classic effect framework the content is written for: parameters by
// name (unknown names are ignored), techniques by name (an unknown name keeps the
// current one), Begin/BeginPass apply the pass's program, render states, sampler states
// and textures, CommitChanges pushes parameters changed since, EndPass/End restore what
// the pass changed. Compiled programs are shared (see program_cache.h); parameter
// values are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fx/effect_compiler.h"
#include "platform/fx/effect_states.h"
#include "platform/gfx/device.h"
#include "platform/math/math.h"

namespace fx {

struct CompiledEffect;
struct DevicePrograms;

class Effect {
 public:
  // Reads nothing itself: `text` is the file's contents, `fileName` names it in messages
  // and resolves #include. Null with the compiler's messages in `errors` on failure.
  // `defines` are macros in force before the file's first line (the host's define list).
  // `includedFiles` (optional) receives the files the text includes, each once, also when
  // the effect is not created (as far as the preprocessor got).
  static std::unique_ptr<Effect> Create(gfx::Device& device, const std::string& text, const std::string& fileName,
                                        std::string* errors, const std::vector<Define>& defines = {},
                                        std::vector<std::string>* includedFiles = nullptr);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // ---- parameters (false for an unknown name or a value that does not fit) -------------
  bool SetFloat(const std::string& name, float value);
  bool SetInt(const std::string& name, int value);
  bool SetBool(const std::string& name, bool value);
  bool SetVector(const std::string& name, const math::Vector4& value);
  bool SetMatrix(const std::string& name, const math::Matrix& value);
  bool SetFloatArray(const std::string& name, const float* values, size_t count);
  // Raw 32-bit values in the parameter's natural order (a matrix row by row).
  bool SetValue(const std::string& name, const void* data, size_t bytes);
  bool SetTexture(const std::string& name, gfx::TextureHandle texture);
  // Reads back a parameter's values (tests, tools); false for an unknown name.
  bool GetValue(const std::string& name, void* data, size_t bytes) const;
  bool HasParameter(const std::string& name) const;

  // ---- techniques and passes -----------------------------------------------------------
  // Selects a technique; false (and the current one stays) when there is none of that name,
  // or when it cannot be used here (that is reported once, naming file and technique).
  bool SetTechnique(const std::string& name);
  const std::string& CurrentTechnique() const;
  // How many techniques the file has, and how many of them can be used (a file with none
  // that can does not load).
  int TechniqueCount() const;
  int UsableTechniqueCount() const;
  int PassCount() const;
  // Saves what the technique's passes change; returns the pass count.
  int Begin();
  // Applies pass `index` of the current technique; false when it has none.
  bool BeginPass(int index);
  // Pushes parameters and textures changed since BeginPass (or the last commit).
  bool CommitChanges();
  void EndPass();
  // Restores what Begin saved.
  void End();

 private:
  Effect(gfx::Device& device, std::shared_ptr<const CompiledEffect> compiled, std::shared_ptr<DevicePrograms> programs);
  int FindParam(const std::string& name) const;
  // Why technique t cannot be used, "" when it can.
  const std::string& Unusable(int t) const;
  void Upload(bool force);
  void BindTextures(bool force);
  // The texture of a slot, or null once the device has destroyed it (the slot forgets it).
  gfx::TextureHandle SlotTexture(int slot);
  bool ParamFirstValue(const std::string& name, double* value) const;
  // Keeps the fixed-function stand-ins of a pass without a vertex or pixel shader equal to
  // the device's transforms and texture-stage states.
  void SyncFixedState();
  bool StoreWord(int param, size_t at, uint32_t word);
  // The variant of the current pass its shader-array selectors pick.
  int PickVariant() const;

  gfx::Device& device_;
  std::shared_ptr<const CompiledEffect> compiled_;
  std::shared_ptr<DevicePrograms> programs_;
  std::vector<std::vector<uint32_t>> values_;   // per parameter, natural order
  std::vector<gfx::TextureHandle> textures_;    // per texture slot
  std::vector<uint8_t> scratch_;
  uint64_t paramVersion_ = 1, uploadedVersion_ = 0;
  uint64_t textureVersion_ = 1, boundTextureVersion_ = 0;
  int fixedParam_ = -1;  // the fixed-function vertex stage's matrix, -1 when no pass has one
  int fixedColor_ = -1, fixedAlpha_ = -1, fixedMore_ = -1, fixedFactor_ = -1;  // the fixed pixel stage's states
  int bumpMat_ = -1, bumpL_ = -1;  // the bump-mapping stage states of assembly shaders
  int variant_ = 0;
  int technique_ = 0;
  int pass_ = -1;
  bool begun_ = false;

  // What Begin saved, restored by End.
  struct Saved {
    StateTarget target;
    int stage;
    uint32_t state;
    uint32_t value;
    gfx::TextureHandle texture;
  };
  std::vector<Saved> saved_;
  std::vector<std::pair<gfx::TransformType, math::Matrix>> savedTransforms_;
  gfx::ProgramHandle savedProgram_;
};

}  // namespace fx
