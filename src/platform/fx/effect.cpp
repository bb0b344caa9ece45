// platform/fx/effect: parameters, techniques and passes on the device (see the header).
#include "platform/fx/effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/fx/const_eval.h"
#include "platform/fx/effect_lexer.h"
#include "platform/fx/program_cache.h"
#include "platform/os/debug.h"

namespace fx {

// Runs a compiled effect on a device from copies of its parameter values, held as 32-bit words,
// and of its texture handles. The setters change just these copies and bump a version counter.
// Begin saves device state, BeginPass applies a pass and sends everything, CommitChanges sends
// what the counters show as changed before a further draw, and End puts the saved state back.
// Values that stand in for fixed-function state are read from the device and written into the same
// parameter storage just before an upload.
std::unique_ptr<Effect> Effect::Create(gfx::Device& device, const std::string& text, const std::string& fileName,
                                       std::string* errors, const std::vector<Define>& defines,
                                       std::vector<std::string>* includedFiles) {
  std::string err;
  ProgramCache& cache = GlobalProgramCache();
  auto compiled = cache.GetEffect(text, fileName, &err, defines, includedFiles);
  std::shared_ptr<DevicePrograms> programs;
  // Programs are requested only once the text has compiled, so err carries the message of the step
  // that failed.
  if (compiled) programs = cache.GetPrograms(device, compiled, &err);
  if (!compiled || !programs) {
    if (errors) *errors = err;
    return nullptr;
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<Effect>(new Effect(device, std::move(compiled), std::move(programs)));
}

// The device is held by reference and must outlive the effect, whose destructor may still call
// End.
Effect::Effect(gfx::Device& device, std::shared_ptr<const CompiledEffect> compiled,
               std::shared_ptr<DevicePrograms> programs)
    : device_(device), compiled_(std::move(compiled)), programs_(std::move(programs)) {
  // values_ runs parallel to compiled_->params, so one index from FindParam serves both. The
  // initial values are copied because the compiled effect is const and may be shared.
  for (auto& p : compiled_->params) values_.push_back(p.initial);
  textures_.resize(compiled_->textures.size());
  // These lookups happen once here, as SyncFixedState needs the indices at every commit. An index
  // of -1 makes it skip that group.
  fixedParam_ = FindParam(kFixedWorldViewProj);
  fixedColor_ = FindParam(kFixedStageColor);
  fixedAlpha_ = FindParam(kFixedStageAlpha);
  fixedFactor_ = FindParam(kFixedTFactor);
  fixedMore_ = FindParam(kFixedStageMore);
  bumpMat_ = FindParam(kBumpEnvMat);
  bumpL_ = FindParam(kBumpEnvL);
  // The first technique that can be used is the current one.
  for (size_t t = 0; t < compiled_->techniques.size(); ++t)
    if (Unusable(static_cast<int>(t)).empty()) {
      technique_ = static_cast<int>(t);
      break;
    }
}

// The reason found at compile time comes first, then the one recorded for this device. If the
// device's list is shorter than the technique list, the empty compile-time string is returned,
// meaning usable. The reference points into objects that compiled_ and programs_ keep alive.
const std::string& Effect::Unusable(int t) const {
  const std::string& why = compiled_->techniques[t].unavailable;
  if (!why.empty() || static_cast<size_t>(t) >= programs_->unusable.size()) return why;
  return programs_->unusable[t];
}

int Effect::TechniqueCount() const { return static_cast<int>(compiled_->techniques.size()); }

int Effect::UsableTechniqueCount() const {
  int n = 0;
  for (int t = 0; t < TechniqueCount(); ++t) n += Unusable(t).empty();
  return n;
}

// An effect dropped between Begin and End still gives the device its saved state back.
Effect::~Effect() {
  if (begun_) End();
}

// ---- parameters ------------------------------------------------------------------------

int Effect::FindParam(const std::string& name) const {
  auto it = compiled_->paramIndex.find(name);
  return it == compiled_->paramIndex.end() ? -1 : it->second;
}

// Textures are indexed apart from numeric parameters, so a name can be known here and still make
// SetFloat return false.
bool Effect::HasParameter(const std::string& name) const {
  return FindParam(name) >= 0 || compiled_->textureIndex.count(name) != 0;
}

namespace {

// Stores floats into a parameter, converting to its scalar kind the way the effect
// framework does (ints truncate, bools are "not zero").
void StoreFloats(const ParamInfo& p, std::vector<uint32_t>* dst, const float* v, size_t n, size_t at = 0) {
  // Input past the parameter's end is dropped, and words the input does not reach keep their old
  // value: six floats given to a float4 store four, two floats change x and y.
  for (size_t k = 0; k < n && at + k < dst->size(); ++k) {
    uint32_t w;
    // isBool is tested before the kind, so 0.5 stores 1 in a bool, where the integer branch would
    // truncate it to 0. In an int, -1.5 stores the bits of -1.
    if (p.isBool) w = v[k] != 0.0f ? 1u : 0u;
    else if (p.type.kind == ScalarKind::Float) std::memcpy(&w, &v[k], 4);
    else w = static_cast<uint32_t>(static_cast<int32_t>(v[k]));
    (*dst)[at + k] = w;
  }
}

}  // namespace

bool Effect::SetFloatArray(const std::string& name, const float* values, size_t count) {
  int i = FindParam(name);
  if (i < 0) return false;
  StoreFloats(compiled_->params[i], &values_[i], values, count);
  // The version rises even when the values are equal, so the next CommitChanges uploads again.
  ++paramVersion_;
  return true;
}

bool Effect::SetFloat(const std::string& name, float value) { return SetFloatArray(name, &value, 1); }

// Integers do not go through SetFloatArray, because a float cannot hold all of them: 16777217
// would arrive as 16777216 in an int parameter. A float parameter receives the converted number,
// so 3 is stored as the bits of 3.0f.
bool Effect::SetInt(const std::string& name, int value) {
  int i = FindParam(name);
  if (i < 0) return false;
  const ParamInfo& p = compiled_->params[i];
  if (p.type.kind == ScalarKind::Float) {
    float f = static_cast<float>(value);
    std::memcpy(&values_[i][0], &f, 4);
  } else {
    values_[i][0] = p.isBool ? (value != 0 ? 1u : 0u) : static_cast<uint32_t>(value);
  }
  ++paramVersion_;
  return true;
}

bool Effect::SetBool(const std::string& name, bool value) { return SetInt(name, value ? 1 : 0); }

// On a float4x4 this changes the first row, and on an array of float4 the first element; the rest
// stays as it was.
bool Effect::SetVector(const std::string& name, const math::Vector4& v) {
  const float f[4] = {v.x, v.y, v.z, v.w};
  int i = FindParam(name);
  if (i < 0) return false;
  // A vector fills at most one row: a float3 takes x, y, z.
  size_t n = std::min<size_t>(4, static_cast<size_t>(compiled_->params[i].type.cols));
  return SetFloatArray(name, f, n);
}

// Values are kept row by row whatever the shader's packing; Upload moves them to their packed
// places. For a float4x3, row 2 goes to words 6 to 8 and the fourth column of m is dropped. An
// array of matrices has its first element set.
bool Effect::SetMatrix(const std::string& name, const math::Matrix& m) {
  int i = FindParam(name);
  if (i < 0) return false;
  const ParamInfo& p = compiled_->params[i];
  // Element (r, c) of an HLSL floatRxC is the CPU matrix's (r, c): what mul(v, M) needs.
  for (int r = 0; r < p.type.rows && r < 4; ++r)
    StoreFloats(p, &values_[i], m.m[r], std::min(4, p.type.cols), static_cast<size_t>(r * p.type.cols));
  ++paramVersion_;
  return true;
}

bool Effect::SetValue(const std::string& name, const void* data, size_t bytes) {
  int i = FindParam(name);
  if (i < 0) return false;
  // Whole words are copied, so 10 bytes write two of them. Nothing is converted, unlike in
  // SetFloatArray: the caller's bits must already suit the parameter's scalar kind.
  size_t n = std::min(bytes / 4, values_[i].size());
  std::memcpy(values_[i].data(), data, n * 4);
  ++paramVersion_;
  return true;
}

bool Effect::GetValue(const std::string& name, void* data, size_t bytes) const {
  int i = FindParam(name);
  if (i < 0) return false;
  // A buffer larger than the parameter keeps its remaining bytes untouched, and the return value
  // does not tell how much was copied.
  std::memcpy(data, values_[i].data(), std::min(bytes, values_[i].size() * 4));
  return true;
}

bool Effect::SetTexture(const std::string& name, gfx::TextureHandle texture) {
  auto it = compiled_->textureIndex.find(name);
  if (it == compiled_->textureIndex.end()) return false;
  textures_[it->second] = texture;
  // Textures have their own counter, so changing one does not by itself cause a uniform upload.
  ++textureVersion_;
  return true;
}

// Gives pass states and shader-array selectors a number to work with. A vector yields its x, and
// non-float kinds are read as signed, so the word 0xFFFFFFFF yields -1.
bool Effect::ParamFirstValue(const std::string& name, double* value) const {
  int i = FindParam(name);
  if (i < 0 || values_[i].empty()) return false;
  const ParamInfo& p = compiled_->params[i];
  if (p.type.kind == ScalarKind::Float) {
    float f;
    std::memcpy(&f, &values_[i][0], 4);
    *value = f;
  } else {
    *value = static_cast<int32_t>(values_[i][0]);
  }
  return true;
}

// ---- techniques ------------------------------------------------------------------------

bool Effect::SetTechnique(const std::string& name) {
  for (size_t t = 0; t < compiled_->techniques.size(); ++t)
    if (compiled_->techniques[t].name == name) {
      // The first technique with this name decides; if it is unusable, a later one of the same
      // name is not tried.
      const std::string& why = Unusable(static_cast<int>(t));
      if (!why.empty()) {
        os::Warningf("%s: technique '%s' cannot be used: %s", compiled_->fileName.c_str(), name.c_str(), why.c_str());
        return false;
      }
      // Begin saves state for the technique current at that moment, so switch outside Begin and
      // End. Otherwise End would not restore what only the new technique's passes change.
      technique_ = static_cast<int>(t);
      return true;
    }
  return false;
}

const std::string& Effect::CurrentTechnique() const {
  // The function returns a reference, so the empty name has to outlive the call.
  static const std::string kNone;
  return compiled_->techniques.empty() ? kNone : compiled_->techniques[technique_].name;
}

int Effect::PassCount() const {
  return compiled_->techniques.empty() ? 0 : static_cast<int>(compiled_->techniques[technique_].passes.size());
}

int Effect::Begin() {
  // Without this, clearing saved_ below would lose the state from the first Begin and it could
  // never be restored.
  if (begun_) End();
  begun_ = true;
  saved_.clear();
  savedProgram_ = device_.GetProgram();
  if (compiled_->techniques.empty()) return 0;
  // Save everything any pass of the technique may change, once, so End restores it.
  auto save = [&](StateTarget target, int stage, uint32_t state) {
    // No pass has been applied yet, so the first reading of a state is the one to go back to,
    // however many passes name it.
    for (auto& s : saved_)
      if (s.target == target && s.stage == stage && s.state == state) return;
    Saved s{target, stage, state, 0, {}};
    switch (target) {
      case StateTarget::Render: s.value = device_.GetRenderState(static_cast<gfx::RenderState>(state)); break;
      case StateTarget::Stage: s.value = device_.GetTextureStageState(stage, static_cast<gfx::StageState>(state)); break;
      case StateTarget::Sampler: s.value = device_.GetSamplerState(stage, static_cast<gfx::SamplerState>(state)); break;
      case StateTarget::Texture: s.texture = device_.GetTexture(stage); break;
    }
    saved_.push_back(s);
  };
  savedTransforms_.clear();
  for (auto& pass : compiled_->techniques[technique_].passes) {
    for (auto& t : pass.transforms) {
      bool seen = false;
      for (auto& s : savedTransforms_) seen |= s.first == t.first;
      if (!seen) savedTransforms_.push_back({t.first, device_.GetTransform(t.first)});
    }
    // Render states belong to no stage. The fixed -1 keeps st.stage from splitting one state into
    // two entries.
    for (auto& st : pass.states) save(st.target, st.target == StateTarget::Render ? -1 : st.stage, st.state);
    // All variants are covered because BeginPass picks one from parameter values that may still
    // change after Begin.
    for (auto& variant : pass.variants)
      for (auto& u : variant.units) {
        if (u.unit >= gfx::kMaxSamplers) continue;
        if (u.textureSlot >= 0) save(StateTarget::Texture, u.unit, 0);
        for (auto& st : u.states) save(StateTarget::Sampler, u.unit, st.state);
      }
  }
  return PassCount();
}

bool Effect::BeginPass(int index) {
  if (!begun_ || index < 0 || index >= PassCount()) return false;
  // Set before PickVariant, BindTextures and Upload, which all find the pass through pass_.
  pass_ = index;
  const PassInfo& pass = compiled_->techniques[technique_].passes[index];
  // The choice holds until the next BeginPass; CommitChanges does not pick again when a selector
  // parameter changes.
  variant_ = PickVariant();
  device_.SetProgram(programs_->programs[technique_][index][variant_]);
  // A state written in terms of a parameter takes the value that parameter has now. CommitChanges
  // does not evaluate states again.
  auto lookup = [this](const std::string& n, double* v) { return ParamFirstValue(n, v); };
  for (auto& st : pass.states) {
    uint32_t value = 0;
    if (st.target == StateTarget::Texture) {
      // The last item of the value is looked up as a texture name. An empty value or an unknown
      // name binds the empty handle.
      auto it = st.value.empty() ? compiled_->textureIndex.end() : compiled_->textureIndex.find(st.value.back());
      if (st.stage >= 0 && st.stage < gfx::kMaxSamplers)
        device_.SetTexture(st.stage, it == compiled_->textureIndex.end() ? gfx::TextureHandle{} : SlotTexture(it->second));
      continue;
    }
    // A state that cannot be evaluated is skipped, leaving the device's current value in force.
    if (!EvaluateState(st, lookup, &value)) continue;
    switch (st.target) {
      case StateTarget::Render: device_.SetRenderState(static_cast<gfx::RenderState>(st.state), value); break;
      case StateTarget::Stage: device_.SetTextureStageState(st.stage, static_cast<gfx::StageState>(st.state), value); break;
      case StateTarget::Sampler: device_.SetSamplerState(st.stage, static_cast<gfx::SamplerState>(st.state), value); break;
      default: break;
    }
  }
  // These come after the pass's own states, so where both set the same sampler state, the unit's
  // value wins.
  for (auto& u : pass.variants[variant_].units) {
    if (u.unit >= gfx::kMaxSamplers) continue;
    for (auto& st : u.states) {
      uint32_t value = 0;
      if (EvaluateState(st, lookup, &value))
        device_.SetSamplerState(u.unit, static_cast<gfx::SamplerState>(st.state), value);
    }
  }
  for (auto& t : pass.transforms) {
    int p = FindParam(t.second);
    // A transform needs a full 4x4 matrix: 16 words, the 64 bytes copied below.
    if (p < 0 || values_[p].size() < 16) continue;
    math::Matrix m;
    std::memcpy(&m.m[0][0], values_[p].data(), 64);  // natural order: row by row
    device_.SetTransform(t.first, m);
  }
  // The order matters: SyncFixedState reads the textures, transforms and stage states set above,
  // and writes parameter values that Upload then sends. Both calls are forced because the units
  // and uniform blocks may still hold another pass's data although no version has changed.
  BindTextures(true);
  SyncFixedState();
  Upload(true);
  return true;
}

int Effect::PickVariant() const {
  const PassInfo& pass = compiled_->techniques[technique_].passes[pass_];
  if (pass.variants.size() <= 1) return 0;
  // An index outside the array takes the nearest element.
  auto pick = [this](const std::string& selector, int count) {
    double v = 0;
    // A selector is tried as a parameter name, then as a plain number, then as an expression. An
    // empty one leaves v at 0.
    if (!selector.empty() && !ParamFirstValue(selector, &v) && !ParseNumber(selector, &v)) {
      // An expression of parameters (`vs[NumLights - 1]`): parameters become their values.
      std::vector<Token> tokens;
      std::vector<std::string> files;
      Tokenize(selector, "", &tokens, &files);
      for (auto& t : tokens) {
        double x = 0;
        if (t.kind != Tok::Ident || !ParamFirstValue(t.text, &x)) continue;
        char buf[32];
        // Seventeen significant digits bring a finite double back unchanged from its text, and 32
        // bytes hold the longest such text.
        std::snprintf(buf, sizeof buf, "%.17g", x);
        t.kind = Tok::Number;
        t.text = buf;
      }
      std::vector<double> out;
      // The range stops before the last token. A failed evaluation, or a result that is not
      // exactly one value, selects element 0.
      v = EvaluateConstant(tokens, 0, tokens.size() - 1, &out) && out.size() == 1 ? out[0] : 0;
    }
    int32_t i = ClampToInt32(v);
    return std::clamp<int32_t>(i, 0, count - 1);
  };
  // Variants are stored with the pixel choice running fastest. With three pixel choices, vertex
  // element 1 and pixel element 2 give 1 * 3 + 2 = 5.
  int v = pick(pass.vertexSelector, pass.vertexChoices) * pass.pixelChoices + pick(pass.pixelSelector, pass.pixelChoices);
  return std::min<int>(v, static_cast<int>(pass.variants.size()) - 1);
}

// Call it between parameter changes and the draw that needs them. It returns false outside
// BeginPass and EndPass, and does not reapply the pass's states, transforms or program.
bool Effect::CommitChanges() {
  if (!begun_ || pass_ < 0) return false;
  BindTextures(false);
  SyncFixedState();
  Upload(false);
  return true;
}

// Writes one word of a parameter's value in place (words past its size are dropped); true
// when it changed.
bool Effect::StoreWord(int param, size_t at, uint32_t word) {
  std::vector<uint32_t>& v = values_[param];
  // Bits are compared, not numbers: a NaN with the same bits counts as unchanged, while -0.0
  // replaces 0.0.
  if (at >= v.size() || v[at] == word) return false;
  v[at] = word;
  return true;
}

void Effect::SyncFixedState() {
  // Called before every draw: compares and writes the values in place, so an unchanged state
  // costs no allocation and no upload.
  bool changed = false;
  auto bits = [](float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
  };
  if (fixedColor_ >= 0 && fixedAlpha_ >= 0) {
    for (int stage = 0; stage < gfx::kMaxTextureStages; ++stage) {
      // The uniforms are float4, so an integer state travels as a number: operation 4 is stored as
      // 4.0f and the shader casts it back to int.
      auto st = [&](gfx::StageState s) { return bits(static_cast<float>(device_.GetTextureStageState(stage, s))); };
      // A stage owns one float4, so stage 2 starts at word 8.
      size_t at = static_cast<size_t>(stage) * 4;
      changed |= StoreWord(fixedColor_, at, st(gfx::StageState::ColorOp));
      changed |= StoreWord(fixedColor_, at + 1, st(gfx::StageState::ColorArg1));
      changed |= StoreWord(fixedColor_, at + 2, st(gfx::StageState::ColorArg2));
      // The shader samples opaque white for a stage whose flag is 0.
      changed |= StoreWord(fixedColor_, at + 3, bits(device_.GetTexture(stage) ? 1.0f : 0.0f));
      changed |= StoreWord(fixedAlpha_, at, st(gfx::StageState::AlphaOp));
      changed |= StoreWord(fixedAlpha_, at + 1, st(gfx::StageState::AlphaArg1));
      changed |= StoreWord(fixedAlpha_, at + 2, st(gfx::StageState::AlphaArg2));
      // The coordinate set is the low bits; the generation flags above them are not modelled.
      changed |= StoreWord(fixedAlpha_, at + 3,
                           bits(static_cast<float>(device_.GetTextureStageState(stage, gfx::StageState::TexCoordIndex) & 7)));
      if (fixedMore_ >= 0) {
        changed |= StoreWord(fixedMore_, at, st(gfx::StageState::ResultArg));
        changed |= StoreWord(fixedMore_, at + 1, st(gfx::StageState::ColorArg0));
        changed |= StoreWord(fixedMore_, at + 2, st(gfx::StageState::AlphaArg0));
      }
    }
  }
  // Stage states hold float bits, which the uniforms take as they are.
  auto syncStages = [&](int param, std::initializer_list<gfx::StageState> states) {
    if (param < 0) return;
    for (int stage = 0; stage < gfx::kMaxTextureStages; ++stage) {
      size_t at = static_cast<size_t>(stage) * 4;
      // The order of the list decides the component: x first, then y, z and w. The two luminance
      // states leave z and w alone.
      for (gfx::StageState s : states) changed |= StoreWord(param, at++, device_.GetTextureStageState(stage, s));
    }
  };
  syncStages(bumpMat_, {gfx::StageState::BumpEnvMat00, gfx::StageState::BumpEnvMat01, gfx::StageState::BumpEnvMat10,
                        gfx::StageState::BumpEnvMat11});
  syncStages(bumpL_, {gfx::StageState::BumpEnvLScale, gfx::StageState::BumpEnvLOffset});
  if (fixedFactor_ >= 0) {
    // For example 0x80FF4000 gives red 1.0, green 64/255, blue 0 and alpha 128/255, stored in that
    // order.
    uint32_t f = device_.GetRenderState(gfx::RenderState::TextureFactor);
    // D3DCOLOR is A, R, G, B from the high byte down.
    const float v[4] = {((f >> 16) & 255) / 255.0f, ((f >> 8) & 255) / 255.0f, (f & 255) / 255.0f,
                        ((f >> 24) & 255) / 255.0f};
    for (size_t k = 0; k < 4; ++k) changed |= StoreWord(fixedFactor_, k, bits(v[k]));
  }
  if (fixedParam_ >= 0) {
    // Vectors are rows here, so the world matrix stands leftmost, matching mul(pos, M) in the
    // fixed vertex shader.
    const math::Matrix wvp = device_.GetTransform(gfx::TransformType::World) *
                             device_.GetTransform(gfx::TransformType::View) *
                             device_.GetTransform(gfx::TransformType::Projection);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) changed |= StoreWord(fixedParam_, static_cast<size_t>(r * 4 + c), bits(wvp.m[r][c]));
  }
  // This is what lets the Upload that follows notice the change, even when it is not forced.
  if (changed) ++paramVersion_;
}

// Nothing is restored here. Clearing pass_ makes CommitChanges refuse until the next BeginPass;
// End gives the device its state back.
void Effect::EndPass() { pass_ = -1; }

void Effect::End() {
  if (!begun_) return;
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    switch (it->target) {
      case StateTarget::Render: device_.SetRenderState(static_cast<gfx::RenderState>(it->state), it->value); break;
      case StateTarget::Stage: device_.SetTextureStageState(it->stage, static_cast<gfx::StageState>(it->state), it->value); break;
      case StateTarget::Sampler: device_.SetSamplerState(it->stage, static_cast<gfx::SamplerState>(it->state), it->value); break;
      case StateTarget::Texture: device_.SetTexture(it->stage, it->texture); break;
    }
  }
  for (auto& t : savedTransforms_) device_.SetTransform(t.first, t.second);
  savedTransforms_.clear();
  device_.SetProgram(savedProgram_);
  saved_.clear();
  // Also keeps the destructor from restoring a second time.
  begun_ = false;
  pass_ = -1;
}

void Effect::BindTextures(bool force) {
  if (!force && boundTextureVersion_ == textureVersion_) return;
  boundTextureVersion_ = textureVersion_;
  const PassVariant& pass = compiled_->techniques[technique_].passes[pass_].variants[variant_];
  for (auto& u : pass.units)
    if (u.textureSlot >= 0 && u.unit < gfx::kMaxSamplers) device_.SetTexture(u.unit, SlotTexture(u.textureSlot));
}

// A slot keeps what it was given until it is given another, across frames. Its texture may be
// gone by then: the targets sized from the renderer are remade when the render size changes
// between frames, and the effect is handed the new one only after its pass has begun. Such a
// slot binds no texture rather than a handle the device no longer knows.
gfx::TextureHandle Effect::SlotTexture(int slot) {
  gfx::TextureHandle& t = textures_[slot];
  // A width of 0 marks a handle the device no longer knows. t refers to the slot itself, so the
  // slot stays empty until SetTexture fills it again.
  if (t && device_.GetTextureDesc(t).width == 0) t = {};
  return t;
}

void Effect::Upload(bool force) {
  if (!force && uploadedVersion_ == paramVersion_) return;
  uploadedVersion_ = paramVersion_;
  const PassVariant& pass = compiled_->techniques[technique_].passes[pass_].variants[variant_];
  // Block 0 belongs to the vertex stage and block 1 to the pixel stage, the bindings CompilePass
  // gives them.
  for (int s = 0; s < 2; ++s) {
    const UniformLayout& layout = s == 0 ? pass.program.vertexUniforms : pass.program.fragmentUniforms;
    const auto& fields = s == 0 ? pass.vertexFields : pass.fragmentFields;
    if (layout.size == 0) continue;
    // Zeroing first means that padding and fields without a value are sent as 0, not as leftovers
    // from the previous block.
    scratch_.assign(layout.size, 0);
    for (auto& [f, p] : fields) {
      const UniformField& field = layout.fields[f];
      const std::vector<uint32_t>& v = values_[p];
      // The shader's field and the stored parameter may differ in size; the shorter one sets the
      // count.
      int words = std::min<int>(field.type.Words(), static_cast<int>(v.size()));
      for (int w = 0; w < words; ++w) {
        // Turns row-by-row order into the block's packing. In a float4x4 with contiguous columns
        // and a stride of 16, word 1 (row 0, column 1) goes to byte 16 and word 4 (row 1, column
        // 0) to byte 4.
        uint32_t off = field.offset + field.type.OffsetOfWord(w);
        if (off + 4 <= layout.size) std::memcpy(&scratch_[off], &v[w], 4);
      }
    }
    device_.SetUniformBlock(s, scratch_.data(), scratch_.size());
  }
}

}  // namespace fx
