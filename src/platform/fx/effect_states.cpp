// platform/fx/effect_states: state names and values of effect files (see the header).
#include "platform/fx/effect_states.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/fx/const_eval.h"
#include "platform/gfx/types.h"

namespace fx {

namespace {

// Maps the state assignments of effect text to device state numbers and 32-bit values, in two
// steps. ResolveState finds a name in the tables and copies its target, id and kind, leaving the
// value as tokens. EvaluateState later finds the vocabulary again through VocabOf, reads the
// tokens with Word and packs the result the way the kind asks. The tables are static, built at
// first use and not changed afterwards. Their keys are lower case, so a word has to pass through
// Lower before a lookup.
std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Value vocabularies; a value may also carry the classic prefix ("D3DBLEND_SRCALPHA").
enum Vocab : uint8_t { kNone, kBlend, kBlendOp, kCmp, kCull, kFill, kStencilOp, kAddress, kFilter, kColorMask,
                       // kNone leads to an empty table in Values, which leaves a state with true,
                       // false, numbers and parameter names, plus "on" and "yes" for Bool. A new
                       // vocabulary needs its own case in the switch of Values, or it knows no
                       // words.
                       kTexOp, kTexArg, kZ, kFog };

// A table row. The enum behind `id` depends on the target, so a number is unique only together
// with its target, and a search has to compare both.
struct StateName {
  StateTarget target;
  uint32_t id;
  ValueKind kind;
  Vocab vocab;
};

using gfx::RenderState;
using gfx::SamplerState;
using gfx::StageState;
using gfx::FogMode;
using gfx::TextureOp;

// Names accepted in passes, which is why stage states and "texture" stand here beside the render
// states. "texture" has no state enum behind it: its target alone says what to set. Keys must be
// typed in lower case, or ResolveState cannot hit them.
const std::map<std::string, StateName>& RenderStates() {
  static const std::map<std::string, StateName> k = {
      {"zenable", {StateTarget::Render, uint32_t(RenderState::ZEnable), ValueKind::Enum, kZ}},
      {"fillmode", {StateTarget::Render, uint32_t(RenderState::FillMode), ValueKind::Enum, kFill}},
      {"zwriteenable", {StateTarget::Render, uint32_t(RenderState::ZWriteEnable), ValueKind::Bool, kNone}},
      {"alphatestenable", {StateTarget::Render, uint32_t(RenderState::AlphaTestEnable), ValueKind::Bool, kNone}},
      {"srcblend", {StateTarget::Render, uint32_t(RenderState::SrcBlend), ValueKind::Enum, kBlend}},
      {"destblend", {StateTarget::Render, uint32_t(RenderState::DestBlend), ValueKind::Enum, kBlend}},
      {"cullmode", {StateTarget::Render, uint32_t(RenderState::CullMode), ValueKind::Enum, kCull}},
      {"zfunc", {StateTarget::Render, uint32_t(RenderState::ZFunc), ValueKind::Enum, kCmp}},
      {"alpharef", {StateTarget::Render, uint32_t(RenderState::AlphaRef), ValueKind::Number, kNone}},
      {"alphafunc", {StateTarget::Render, uint32_t(RenderState::AlphaFunc), ValueKind::Enum, kCmp}},
      {"alphablendenable", {StateTarget::Render, uint32_t(RenderState::AlphaBlendEnable), ValueKind::Bool, kNone}},
      {"fogenable", {StateTarget::Render, uint32_t(RenderState::FogEnable), ValueKind::Bool, kNone}},
      {"fogcolor", {StateTarget::Render, uint32_t(RenderState::FogColor), ValueKind::Color, kNone}},
      {"fogtablemode", {StateTarget::Render, uint32_t(RenderState::FogTableMode), ValueKind::Enum, kFog}},
      {"fogvertexmode", {StateTarget::Render, uint32_t(RenderState::FogVertexMode), ValueKind::Enum, kFog}},
      {"fogstart", {StateTarget::Render, uint32_t(RenderState::FogStart), ValueKind::Float, kNone}},
      {"fogend", {StateTarget::Render, uint32_t(RenderState::FogEnd), ValueKind::Float, kNone}},
      {"fogdensity", {StateTarget::Render, uint32_t(RenderState::FogDensity), ValueKind::Float, kNone}},
      {"rangefogenable", {StateTarget::Render, uint32_t(RenderState::RangeFogEnable), ValueKind::Bool, kNone}},
      {"stencilenable", {StateTarget::Render, uint32_t(RenderState::StencilEnable), ValueKind::Bool, kNone}},
      {"stencilfail", {StateTarget::Render, uint32_t(RenderState::StencilFail), ValueKind::Enum, kStencilOp}},
      {"stencilzfail", {StateTarget::Render, uint32_t(RenderState::StencilZFail), ValueKind::Enum, kStencilOp}},
      {"stencilpass", {StateTarget::Render, uint32_t(RenderState::StencilPass), ValueKind::Enum, kStencilOp}},
      {"stencilfunc", {StateTarget::Render, uint32_t(RenderState::StencilFunc), ValueKind::Enum, kCmp}},
      {"stencilref", {StateTarget::Render, uint32_t(RenderState::StencilRef), ValueKind::Number, kNone}},
      {"stencilmask", {StateTarget::Render, uint32_t(RenderState::StencilMask), ValueKind::Number, kNone}},
      {"stencilwritemask", {StateTarget::Render, uint32_t(RenderState::StencilWriteMask), ValueKind::Number, kNone}},
      {"texturefactor", {StateTarget::Render, uint32_t(RenderState::TextureFactor), ValueKind::Color, kNone}},
      {"blendfactor", {StateTarget::Render, uint32_t(RenderState::BlendFactor), ValueKind::Color, kNone}},
      {"lighting", {StateTarget::Render, uint32_t(RenderState::Lighting), ValueKind::Bool, kNone}},
      {"ambient", {StateTarget::Render, uint32_t(RenderState::Ambient), ValueKind::Color, kNone}},
      {"colorwriteenable", {StateTarget::Render, uint32_t(RenderState::ColorWriteEnable), ValueKind::Enum, kColorMask}},
      {"blendop", {StateTarget::Render, uint32_t(RenderState::BlendOp), ValueKind::Enum, kBlendOp}},
      {"scissortestenable", {StateTarget::Render, uint32_t(RenderState::ScissorTestEnable), ValueKind::Bool, kNone}},
      {"slopescaledepthbias", {StateTarget::Render, uint32_t(RenderState::SlopeScaleDepthBias), ValueKind::Float, kNone}},
      {"depthbias", {StateTarget::Render, uint32_t(RenderState::DepthBias), ValueKind::Float, kNone}},
      {"srgbwriteenable", {StateTarget::Render, uint32_t(RenderState::SrgbWriteEnable), ValueKind::Bool, kNone}},
      {"separatealphablendenable", {StateTarget::Render, uint32_t(RenderState::SeparateAlphaBlendEnable), ValueKind::Bool, kNone}},
      {"srcblendalpha", {StateTarget::Render, uint32_t(RenderState::SrcBlendAlpha), ValueKind::Enum, kBlend}},
      {"destblendalpha", {StateTarget::Render, uint32_t(RenderState::DestBlendAlpha), ValueKind::Enum, kBlend}},
      {"blendopalpha", {StateTarget::Render, uint32_t(RenderState::BlendOpAlpha), ValueKind::Enum, kBlendOp}},
      // Texture-stage states of the fixed-function combiner, written as ColorOp[0] = ...
      {"colorop", {StateTarget::Stage, uint32_t(StageState::ColorOp), ValueKind::Enum, kTexOp}},
      {"colorarg0", {StateTarget::Stage, uint32_t(StageState::ColorArg0), ValueKind::Enum, kTexArg}},
      {"colorarg1", {StateTarget::Stage, uint32_t(StageState::ColorArg1), ValueKind::Enum, kTexArg}},
      {"colorarg2", {StateTarget::Stage, uint32_t(StageState::ColorArg2), ValueKind::Enum, kTexArg}},
      {"alphaop", {StateTarget::Stage, uint32_t(StageState::AlphaOp), ValueKind::Enum, kTexOp}},
      {"alphaarg0", {StateTarget::Stage, uint32_t(StageState::AlphaArg0), ValueKind::Enum, kTexArg}},
      {"alphaarg1", {StateTarget::Stage, uint32_t(StageState::AlphaArg1), ValueKind::Enum, kTexArg}},
      {"alphaarg2", {StateTarget::Stage, uint32_t(StageState::AlphaArg2), ValueKind::Enum, kTexArg}},
      {"texcoordindex", {StateTarget::Stage, uint32_t(StageState::TexCoordIndex), ValueKind::Number, kNone}},
      {"bumpenvmat00", {StateTarget::Stage, uint32_t(StageState::BumpEnvMat00), ValueKind::Float, kNone}},
      {"bumpenvmat01", {StateTarget::Stage, uint32_t(StageState::BumpEnvMat01), ValueKind::Float, kNone}},
      {"bumpenvmat10", {StateTarget::Stage, uint32_t(StageState::BumpEnvMat10), ValueKind::Float, kNone}},
      {"bumpenvmat11", {StateTarget::Stage, uint32_t(StageState::BumpEnvMat11), ValueKind::Float, kNone}},
      {"bumpenvlscale", {StateTarget::Stage, uint32_t(StageState::BumpEnvLScale), ValueKind::Float, kNone}},
      {"bumpenvloffset", {StateTarget::Stage, uint32_t(StageState::BumpEnvLOffset), ValueKind::Float, kNone}},
      {"texturetransformflags", {StateTarget::Stage, uint32_t(StageState::TextureTransformFlags), ValueKind::Number, kNone}},
      {"resultarg", {StateTarget::Stage, uint32_t(StageState::ResultArg), ValueKind::Enum, kTexArg}},
      {"texture", {StateTarget::Texture, 0, ValueKind::Number, kNone}},
  };
  return k;
}

// ResolveState searches this table first, for passes as well as sampler_state blocks. A name added
// here would therefore hide a row of the same name in RenderStates.
const std::map<std::string, StateName>& SamplerStates() {
  static const std::map<std::string, StateName> k = {
      {"addressu", {StateTarget::Sampler, uint32_t(SamplerState::AddressU), ValueKind::Enum, kAddress}},
      {"addressv", {StateTarget::Sampler, uint32_t(SamplerState::AddressV), ValueKind::Enum, kAddress}},
      {"addressw", {StateTarget::Sampler, uint32_t(SamplerState::AddressW), ValueKind::Enum, kAddress}},
      {"bordercolor", {StateTarget::Sampler, uint32_t(SamplerState::BorderColor), ValueKind::Color, kNone}},
      {"magfilter", {StateTarget::Sampler, uint32_t(SamplerState::MagFilter), ValueKind::Enum, kFilter}},
      {"minfilter", {StateTarget::Sampler, uint32_t(SamplerState::MinFilter), ValueKind::Enum, kFilter}},
      {"mipfilter", {StateTarget::Sampler, uint32_t(SamplerState::MipFilter), ValueKind::Enum, kFilter}},
      {"mipmaplodbias", {StateTarget::Sampler, uint32_t(SamplerState::MipMapLodBias), ValueKind::Float, kNone}},
      {"maxmiplevel", {StateTarget::Sampler, uint32_t(SamplerState::MaxMipLevel), ValueKind::Number, kNone}},
      {"maxanisotropy", {StateTarget::Sampler, uint32_t(SamplerState::MaxAnisotropy), ValueKind::Number, kNone}},
      {"srgbtexture", {StateTarget::Sampler, uint32_t(SamplerState::SrgbTexture), ValueKind::Bool, kNone}},
  };
  return k;
}

// The tables are kept apart because a word can stand for different numbers: "zero" is 1 as a blend
// factor and 2 as a stencil operation. The returned references stay valid because the maps are
// static.
const std::map<std::string, uint32_t>& Values(Vocab v) {
  static const std::map<std::string, uint32_t> kEmpty;
  static const std::map<std::string, uint32_t> kBlendV = {
      {"zero", 1}, {"one", 2}, {"srccolor", 3}, {"invsrccolor", 4}, {"srcalpha", 5}, {"invsrcalpha", 6},
      {"destalpha", 7}, {"invdestalpha", 8}, {"destcolor", 9}, {"invdestcolor", 10}, {"srcalphasat", 11},
      {"blendfactor", 14}, {"invblendfactor", 15}};
  static const std::map<std::string, uint32_t> kBlendOpV = {
      {"add", 1}, {"subtract", 2}, {"revsubtract", 3}, {"min", 4}, {"max", 5}};
  static const std::map<std::string, uint32_t> kCmpV = {
      {"never", 1}, {"less", 2}, {"equal", 3}, {"lessequal", 4}, {"greater", 5}, {"notequal", 6},
      {"greaterequal", 7}, {"always", 8}};
  static const std::map<std::string, uint32_t> kCullV = {{"none", 1}, {"cw", 2}, {"ccw", 3}};
  static const std::map<std::string, uint32_t> kFillV = {{"point", 1}, {"wireframe", 2}, {"solid", 3}};
  static const std::map<std::string, uint32_t> kStencilV = {
      {"keep", 1}, {"zero", 2}, {"replace", 3}, {"incrsat", 4}, {"decrsat", 5}, {"invert", 6}, {"incr", 7}, {"decr", 8}};
  static const std::map<std::string, uint32_t> kAddressV = {
      {"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirroronce", 5}};
  // Filters the device does not have fall back to the nearest one it has.
  static const std::map<std::string, uint32_t> kFilterV = {
      {"none", 0}, {"point", 1}, {"linear", 2}, {"anisotropic", 3}, {"pyramidalquad", 2}, {"gaussianquad", 2}};
  // One bit per channel, so words joined by "|" combine: "Red | Green | Blue" becomes 1 | 2 | 4 =
  // 7.
  static const std::map<std::string, uint32_t> kMaskV = {{"red", 1}, {"green", 2}, {"blue", 4}, {"alpha", 8}};
  static const std::map<std::string, uint32_t> kTexOpV = {
      {"disable", uint32_t(TextureOp::Disable)}, {"selectarg1", uint32_t(TextureOp::SelectArg1)},
      {"selectarg2", uint32_t(TextureOp::SelectArg2)}, {"modulate", uint32_t(TextureOp::Modulate)},
      {"modulate2x", uint32_t(TextureOp::Modulate2x)}, {"modulate4x", uint32_t(TextureOp::Modulate4x)},
      {"add", uint32_t(TextureOp::Add)}, {"addsigned", uint32_t(TextureOp::AddSigned)},
      {"addsigned2x", uint32_t(TextureOp::AddSigned2x)}, {"subtract", uint32_t(TextureOp::Subtract)},
      {"addsmooth", uint32_t(TextureOp::AddSmooth)}, {"blenddiffusealpha", uint32_t(TextureOp::BlendDiffuseAlpha)},
      {"blendtexturealpha", uint32_t(TextureOp::BlendTextureAlpha)},
      {"blendfactoralpha", uint32_t(TextureOp::BlendFactorAlpha)},
      {"blendtexturealphapm", uint32_t(TextureOp::BlendTextureAlphaPM)},
      {"blendcurrentalpha", uint32_t(TextureOp::BlendCurrentAlpha)},
      {"dotproduct3", uint32_t(TextureOp::DotProduct3)}, {"multiplyadd", uint32_t(TextureOp::MultiplyAdd)},
      {"lerp", uint32_t(TextureOp::Lerp)}};
  // The numbers 0 to 5 choose a source, while 0x10 and 0x20 are flags to combine with one:
  // "Texture | Complement" gives 2 | 0x10 = 0x12.
  static const std::map<std::string, uint32_t> kTexArgV = {
      {"diffuse", 0}, {"current", 1}, {"texture", 2}, {"tfactor", 3}, {"specular", 4}, {"temp", 5},
      {"complement", 0x10}, {"alphareplicate", 0x20}};
  // Word reads "true" and "false" as 1 and 0 before it looks here, so the third depth mode is the
  // one word left to list.
  static const std::map<std::string, uint32_t> kZV = {{"usew", 2}};
  static const std::map<std::string, uint32_t> kFogV = {{"none", uint32_t(FogMode::None)},
                                                          {"exp", uint32_t(FogMode::Exp)},
                                                          {"exp2", uint32_t(FogMode::Exp2)},
                                                          {"linear", uint32_t(FogMode::Linear)}};
  switch (v) {
    case kBlend: return kBlendV;
    case kBlendOp: return kBlendOpV;
    case kCmp: return kCmpV;
    case kCull: return kCullV;
    case kFill: return kFillV;
    case kStencilOp: return kStencilV;
    case kAddress: return kAddressV;
    case kFilter: return kFilterV;
    case kColorMask: return kMaskV;
    case kTexOp: return kTexOpV;
    case kTexArg: return kTexArgV;
    case kZ: return kZV;
    case kFog: return kFogV;
    default: return kEmpty;
  }
}

// The vocabulary of a resolved state (kept beside ResolvedState so the header stays small).
Vocab VocabOf(const ResolvedState& s) {
  // Walks both tables on each EvaluateState call. If two names shared a target and id, the first
  // in map order would supply the vocabulary for both.
  for (auto* table : {&RenderStates(), &SamplerStates()})
    for (auto& kv : *table)
      if (kv.second.target == s.target && kv.second.id == s.state) return kv.second.vocab;
  return kNone;
}

// Reads one token as a number, trying the readings in a fixed order: true and false, numerals,
// vocabulary words, then parameters. An earlier reading wins, so a parameter that shares its name
// with a word of the state's vocabulary is not looked up.
bool Word(const std::string& token, Vocab vocab, ValueKind kind, const ParamLookup& params, double* out) {
  std::string t = Lower(token);
  if (t == "true") return *out = 1, true;
  if (t == "false") return *out = 0, true;
  // The first character decides: a digit, a point or a minus sign commits the token to being a
  // number, and a failed parse returns false without trying words or parameters.
  if (!token.empty() && (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '.' || token[0] == '-')) {
    // The minus is taken off for ParseNumber and applied afterwards: "-0.5" is parsed as 0.5 and
    // returned as -0.5. The && order matters, since the negation may run only on a parsed value.
    return ParseNumber(t[0] == '-' ? t.substr(1) : t, out) && (t[0] != '-' || (*out = -*out, true));
  }
  const auto& vals = Values(vocab);
  auto it = vals.find(t);
  if (it == vals.end()) {
    size_t u = t.rfind('_');  // D3DBLEND_SRCALPHA, D3DCOLORWRITEENABLE_RED
    if (u != std::string::npos) it = vals.find(t.substr(u + 1));
  }
  if (it != vals.end()) return *out = it->second, true;
  if (kind == ValueKind::Bool && (t == "on" || t == "yes")) return *out = 1, true;
  // The name goes out in its original case, unlike the lower-cased `t` used above. An empty
  // `params` is allowed and makes names unreadable; BuildEffect relies on that when it checks
  // values ahead of use.
  return params && params(token, out);  // a parameter of the effect
}

}  // namespace

// Succeeds on the name alone: the value's tokens are copied unread, so a bad value shows up only
// in EvaluateState. On false `out` is left as it was.
bool ResolveState(const StateAssignment& a, bool inSampler, ResolvedState* out) {
  std::string n = Lower(a.name);
  const StateName* found = nullptr;
  // Searched whatever `inSampler` says, so a pass can write AddressU[0] = Clamp and get a Sampler
  // target with stage 0.
  auto it = SamplerStates().find(n);
  if (it != SamplerStates().end()) found = &it->second;
  // Inside a sampler_state block the pass table stays closed, so "ZEnable" there gives false.
  if (!inSampler && !found) {
    auto r = RenderStates().find(n);
    if (r != RenderStates().end()) found = &r->second;
  }
  if (!found) return false;
  out->target = found->target;
  out->state = found->id;
  out->kind = found->kind;
  out->stage = a.index;
  out->value = a.value;
  out->loc = a.loc;
  return true;
}

// Gathers the tokens in two forms: `bits` ORs the integer values together for Enum, and `total`
// keeps the last value read for the other kinds. On false `out` is not written.
bool EvaluateState(const ResolvedState& s, const ParamLookup& params, uint32_t* out, bool* outOfRange) {
  // Cleared before anything can fail, so a caller can tell an oversized number from an unreadable
  // token.
  if (outOfRange) *outOfRange = false;
  Vocab vocab = VocabOf(s);
  uint32_t bits = 0;
  double total = 0;
  bool any = false;
  for (size_t k = 0; k < s.value.size(); ++k) {
    const std::string& t = s.value[k];
    if (t == "|" || t == "(" || t == ")") continue;
    std::string tok = t;
    // A minus can arrive as its own token. It is joined to the next one, which ++k consumes, so
    // "-" and "1" are read as "-1".
    if (t == "-" && k + 1 < s.value.size()) tok = "-" + s.value[++k];
    double v = 0;
    if (!Word(tok, vocab, s.kind, params, &v)) return false;
    total = v;
    uint32_t b = 0;
    // Integer states hold 32 bits; a value beyond them is an error, not a wrapped number.
    if (s.kind != ValueKind::Float && s.kind != ValueKind::Bool && !ToUint32Bits(v, &b)) {
      if (outOfRange) *outOfRange = true;
      return false;
    }
    bits |= b;
    any = true;
  }
  // An empty value, or one of nothing but "|" and parentheses, counts as unreadable, not as 0.
  if (!any) return false;
  switch (s.kind) {
    case ValueKind::Float: {
      // The result holds 32 bits, so a float travels as its bit pattern: 0.5 is stored as
      // 0x3F000000. memcpy copies the bits without breaking the aliasing rules.
      float f = static_cast<float>(total);
      std::memcpy(out, &f, 4);
      return true;
    }
    // A non-zero value becomes exactly 1, so 2 or -0.5 still reads as true.
    case ValueKind::Bool:
      *out = total != 0 ? 1u : 0u;
      return true;
    case ValueKind::Enum:
      *out = bits;
      return true;
    // Number and Color. The loop has already tested the range of the value in `total`, so this
    // conversion repeats one that succeeded.
    default:
      return ToUint32Bits(total, out);
  }
}

}  // namespace fx
