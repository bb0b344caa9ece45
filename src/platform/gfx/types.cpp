// platform/gfx/types: names, defaults and sizes of the device's values.
#include "platform/gfx/types.h"

#include <algorithm>
#include <cmath>

namespace gfx {

// The default branch gives 0 for depth, DXT and unknown formats, and it also hides a compiler's
// missing-case warning. A colour format added to the enum without a case here therefore silently
// gets size 0, so test for 0 before using the result in a pitch or a division.
int BytesPerPixel(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::R32F:
    case Format::G16R16F:
      return 4;
    case Format::A8:
      return 1;
    case Format::R16F:
      return 2;
    case Format::A16B16G16R16F:
    case Format::G32R32F:
      return 8;
    case Format::A32B32G32R32F:
      return 16;
    default:
      return 0;
  }
}

// A depth format added to the enum has to be added to this test by hand, since no switch here
// would point out the omission.
bool IsDepthFormat(Format f) { return f == Format::D24S8 || f == Format::D24X8; }

// The switch has no default, so compilers that check enum switches can warn when a new format
// lacks a name. The return after it catches numbers cast to Format that match no enumerator. The
// results are string literals, which live for the whole program and must not be freed.
const char* FormatName(Format f) {
  switch (f) {
    case Format::Unknown: return "Unknown";
    case Format::A8R8G8B8: return "A8R8G8B8";
    case Format::X8R8G8B8: return "X8R8G8B8";
    case Format::A8: return "A8";
    case Format::D24S8: return "D24S8";
    case Format::D24X8: return "D24X8";
    case Format::G16R16F: return "G16R16F";
    case Format::A16B16G16R16F: return "A16B16G16R16F";
    case Format::R32F: return "R32F";
    case Format::G32R32F: return "G32R32F";
    case Format::A32B32G32R32F: return "A32B32G32R32F";
    case Format::R16F: return "R16F";
    case Format::DXT1: return "DXT1";
    case Format::DXT3: return "DXT3";
    case Format::DXT5: return "DXT5";
  }
  return "?";
}

// Falls through to "?" for a number that is no known state, so the result is never null and can go
// straight into a log line.
const char* RenderStateName(RenderState s) {
  switch (s) {
    case RenderState::ZEnable: return "ZEnable";
    case RenderState::FillMode: return "FillMode";
    case RenderState::ZWriteEnable: return "ZWriteEnable";
    case RenderState::AlphaTestEnable: return "AlphaTestEnable";
    case RenderState::FogEnable: return "FogEnable";
    case RenderState::FogColor: return "FogColor";
    case RenderState::FogTableMode: return "FogTableMode";
    case RenderState::FogStart: return "FogStart";
    case RenderState::FogEnd: return "FogEnd";
    case RenderState::FogDensity: return "FogDensity";
    case RenderState::RangeFogEnable: return "RangeFogEnable";
    case RenderState::FogVertexMode: return "FogVertexMode";
    case RenderState::SrcBlend: return "SrcBlend";
    case RenderState::DestBlend: return "DestBlend";
    case RenderState::CullMode: return "CullMode";
    case RenderState::ZFunc: return "ZFunc";
    case RenderState::AlphaRef: return "AlphaRef";
    case RenderState::AlphaFunc: return "AlphaFunc";
    case RenderState::AlphaBlendEnable: return "AlphaBlendEnable";
    case RenderState::StencilEnable: return "StencilEnable";
    case RenderState::StencilFail: return "StencilFail";
    case RenderState::StencilZFail: return "StencilZFail";
    case RenderState::StencilPass: return "StencilPass";
    case RenderState::StencilFunc: return "StencilFunc";
    case RenderState::StencilRef: return "StencilRef";
    case RenderState::StencilMask: return "StencilMask";
    case RenderState::StencilWriteMask: return "StencilWriteMask";
    case RenderState::TextureFactor: return "TextureFactor";
    case RenderState::Lighting: return "Lighting";
    case RenderState::Ambient: return "Ambient";
    case RenderState::ColorWriteEnable: return "ColorWriteEnable";
    case RenderState::BlendOp: return "BlendOp";
    case RenderState::ScissorTestEnable: return "ScissorTestEnable";
    case RenderState::SlopeScaleDepthBias: return "SlopeScaleDepthBias";
    case RenderState::BlendFactor: return "BlendFactor";
    case RenderState::DepthBias: return "DepthBias";
    case RenderState::SrgbWriteEnable: return "SrgbWriteEnable";
    case RenderState::SeparateAlphaBlendEnable: return "SeparateAlphaBlendEnable";
    case RenderState::SrcBlendAlpha: return "SrcBlendAlpha";
    case RenderState::DestBlendAlpha: return "DestBlendAlpha";
    case RenderState::BlendOpAlpha: return "BlendOpAlpha";
  }
  return "?";
}

// Every value travels as a raw uint32_t, so float states come back as their IEEE bit pattern and
// enum states as their number. Reinterpret the bits of a float state; a numeric conversion would
// turn 0x3F800000 into about 1.07 billion instead of 1.0.
uint32_t DefaultRenderState(RenderState s) {
  switch (s) {
    case RenderState::ZEnable: return kZTrue;  // a device with an auto depth surface starts with Z on
    case RenderState::FillMode: return static_cast<uint32_t>(Fill::Solid);
    case RenderState::ZWriteEnable: return 1;
    // One and Zero with the Add operation give source * 1 + destination * 0, so turning on
    // blending alone leaves the output as it was until the factors are set.
    case RenderState::SrcBlend: return static_cast<uint32_t>(Blend::One);
    case RenderState::DestBlend: return static_cast<uint32_t>(Blend::Zero);
    case RenderState::CullMode: return static_cast<uint32_t>(Cull::CCW);
    case RenderState::ZFunc: return static_cast<uint32_t>(Cmp::LessEqual);
    case RenderState::AlphaFunc: return static_cast<uint32_t>(Cmp::Always);
    case RenderState::StencilFail:
    case RenderState::StencilZFail:
    case RenderState::StencilPass: return static_cast<uint32_t>(StencilOp::Keep);
    case RenderState::StencilFunc: return static_cast<uint32_t>(Cmp::Always);
    // All bits set lets the stencil comparison and stencil writes use the whole value; a mask of 0
    // would make every comparison see 0 and block every write.
    case RenderState::StencilMask:
    case RenderState::StencilWriteMask: return 0xFFFFFFFFu;
    // As ARGB this is opaque white, which leaves a colour unchanged when multiplied by it.
    case RenderState::TextureFactor: return 0xFFFFFFFFu;
    case RenderState::BlendFactor: return 0xFFFFFFFFu;
    case RenderState::FogEnd: return 0x3F800000u;      // 1.0f
    case RenderState::FogDensity: return 0x3F800000u;  // 1.0f
    case RenderState::Lighting: return 1;
    // 0xF is 1 + 2 + 4 + 8, the red, green, blue and alpha bits together.
    case RenderState::ColorWriteEnable: return 0xF;
    // Enums such as BlendOp, Blend, Cmp and StencilOp start at 1, so the 0 of the default branch
    // would name no member of them. A new state of such a type needs a case of its own.
    case RenderState::BlendOp:
    case RenderState::BlendOpAlpha: return static_cast<uint32_t>(BlendOp::Add);
    case RenderState::SrcBlendAlpha: return static_cast<uint32_t>(Blend::One);
    case RenderState::DestBlendAlpha: return static_cast<uint32_t>(Blend::Zero);
    // Zero suits what is left: switches are off, fog modes are None, colours and references are 0,
    // and the float states FogStart, DepthBias and SlopeScaleDepthBias read as 0.0f because that
    // is the bit pattern of all zeros.
    default: return 0;
  }
}

const char* StageStateName(StageState s) {
  switch (s) {
    case StageState::ColorOp: return "ColorOp";
    case StageState::ColorArg1: return "ColorArg1";
    case StageState::ColorArg2: return "ColorArg2";
    case StageState::AlphaOp: return "AlphaOp";
    case StageState::AlphaArg1: return "AlphaArg1";
    case StageState::AlphaArg2: return "AlphaArg2";
    case StageState::TexCoordIndex: return "TexCoordIndex";
    case StageState::BumpEnvMat00: return "BumpEnvMat00";
    case StageState::BumpEnvMat01: return "BumpEnvMat01";
    case StageState::BumpEnvMat10: return "BumpEnvMat10";
    case StageState::BumpEnvMat11: return "BumpEnvMat11";
    case StageState::BumpEnvLScale: return "BumpEnvLScale";
    case StageState::BumpEnvLOffset: return "BumpEnvLOffset";
    case StageState::TextureTransformFlags: return "TextureTransformFlags";
    case StageState::ColorArg0: return "ColorArg0";
    case StageState::AlphaArg0: return "AlphaArg0";
    case StageState::ResultArg: return "ResultArg";
  }
  return "?";
}

// Only the two operations and TexCoordIndex depend on the stage. Stage 0 multiplies the texture
// colour by the current colour and takes its alpha from the texture; later stages start disabled,
// and their arguments are already filled in for when an operation is set.
uint32_t DefaultStageState(int stage, StageState s) {
  switch (s) {
    case StageState::ColorOp:
      return static_cast<uint32_t>(stage == 0 ? TextureOp::Modulate : TextureOp::Disable);
    case StageState::AlphaOp:
      return static_cast<uint32_t>(stage == 0 ? TextureOp::SelectArg1 : TextureOp::Disable);
    case StageState::ColorArg1:
    case StageState::AlphaArg1: return kArgTexture;
    case StageState::ColorArg2:
    case StageState::AlphaArg2: return kArgCurrent;
    // Each stage starts on the coordinate set of its own number, so stage 3 reads set 3.
    case StageState::TexCoordIndex: return static_cast<uint32_t>(stage);
    case StageState::ColorArg0:
    case StageState::AlphaArg0:
    case StageState::ResultArg: return kArgCurrent;
    // Covers the bump matrix, luminance scale and offset, where 0 is the bit pattern of 0.0f, and
    // TextureTransformFlags, where it means disabled.
    default: return 0;
  }
}

const char* SamplerStateName(SamplerState s) {
  switch (s) {
    case SamplerState::AddressU: return "AddressU";
    case SamplerState::AddressV: return "AddressV";
    case SamplerState::AddressW: return "AddressW";
    case SamplerState::BorderColor: return "BorderColor";
    case SamplerState::MagFilter: return "MagFilter";
    case SamplerState::MinFilter: return "MinFilter";
    case SamplerState::MipFilter: return "MipFilter";
    case SamplerState::MipMapLodBias: return "MipMapLodBias";
    case SamplerState::MaxMipLevel: return "MaxMipLevel";
    case SamplerState::MaxAnisotropy: return "MaxAnisotropy";
    case SamplerState::SrgbTexture: return "SrgbTexture";
  }
  return "?";
}

// Starts with unfiltered sampling of the most detailed level: point filters, no mip mapping and,
// through the default branch, MaxMipLevel 0, a bias of 0.0f, border colour 0 and no sRGB decoding.
uint32_t DefaultSamplerState(SamplerState s) {
  switch (s) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW: return static_cast<uint32_t>(Address::Wrap);
    case SamplerState::MagFilter:
    case SamplerState::MinFilter: return static_cast<uint32_t>(Filter::Point);
    case SamplerState::MipFilter: return static_cast<uint32_t>(Filter::None);
    case SamplerState::MaxAnisotropy: return 1;
    default: return 0;
  }
}

// The numbers behind these names are 2, 3 and 256, so they are too sparse to index a small array
// directly.
const char* TransformName(TransformType t) {
  switch (t) {
    case TransformType::View: return "View";
    case TransformType::Projection: return "Projection";
    case TransformType::World: return "World";
  }
  return "?";
}

// Takes the channels as r, g, b, a but packs them with alpha in the top byte: (1, 0.5, 0, 1)
// becomes 0xFFFF8000, with 0.5 * 255 = 127.5 rounded up to 128.
Color ColorFromFloats(float r, float g, float b, float a) {
  // Clamping has to come before packing, because ColorArgb keeps only the low 8 bits: an unclamped
  // 1.2 would become 306 and wrap to 50, a dark channel instead of a full one.
  auto c = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return ColorArgb(c(a), c(r), c(g), c(b));
}

// Lists use fresh vertices for each primitive, while strips and fans share them: 10 triangles take
// 30 vertices as a list but 12 as a strip or fan.
uint32_t VerticesForPrimitives(PrimitiveType t, uint32_t count) {
  switch (t) {
    case PrimitiveType::PointList: return count;
    case PrimitiveType::LineList: return count * 2;
    // The first segment needs two vertices and each further one adds one. The test for zero keeps
    // an empty draw at 0 vertices instead of 1; the strip and fan case below needs it for the same
    // reason.
    case PrimitiveType::LineStrip: return count ? count + 1 : 0;
    case PrimitiveType::TriangleList: return count * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return count ? count + 2 : 0;
  }
  return 0;
}

// ElementsFromFvf advances its running offset by this size, so a wrong entry would shift every
// later element and the stride.
int DeclTypeSize(DeclType t) {
  switch (t) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::D3DColor:
    case DeclType::UByte4:
    case DeclType::UByte4N:
    case DeclType::Short2:
    case DeclType::Short2N:
    case DeclType::Float16_2: return 4;
    case DeclType::Short4:
    case DeclType::Short4N:
    case DeclType::Float16_4: return 8;
    case DeclType::Unused: return 0;
  }
  return 0;
}

// Gives the semantic in upper case without its index; a caller that needs TEXCOORD1 has to append
// the usage index itself.
const char* DeclUsageName(DeclUsage u) {
  switch (u) {
    case DeclUsage::Position: return "POSITION";
    case DeclUsage::BlendWeight: return "BLENDWEIGHT";
    case DeclUsage::BlendIndices: return "BLENDINDICES";
    case DeclUsage::Normal: return "NORMAL";
    case DeclUsage::PSize: return "PSIZE";
    case DeclUsage::TexCoord: return "TEXCOORD";
    case DeclUsage::Tangent: return "TANGENT";
    case DeclUsage::Binormal: return "BINORMAL";
    case DeclUsage::TessFactor: return "TESSFACTOR";
    case DeclUsage::PositionT: return "POSITIONT";
    case DeclUsage::Color: return "COLOR";
    case DeclUsage::Fog: return "FOG";
    case DeclUsage::Depth: return "DEPTH";
    case DeclUsage::Sample: return "SAMPLE";
  }
  return "?";
}

// Walks the FVF bits in the fixed order in which the fields lie in memory and gives each element
// the running offset. For example kFvfXyz | kFvfNormal with one default texture set gives a
// position at 0, a normal at 12, a coordinate pair at 24 and a stride of 32.
std::vector<VertexElement> ElementsFromFvf(uint32_t fvf, uint32_t* stride) {
  std::vector<VertexElement> out;
  uint16_t off = 0;
  // Records the element at the current offset first and only then moves past it, so after the last
  // call `off` is the vertex size.
  auto add = [&](DeclType t, DeclUsage u, uint8_t idx) {
    out.push_back({0, off, t, u, idx});
    off = static_cast<uint16_t>(off + DeclTypeSize(t));
  };
  uint32_t pos = fvf & kFvfPositionMask;
  // A pre-transformed position is one four-float element with its own usage, and it never has
  // blend weights.
  if (pos == kFvfXyzRhw) {
    add(DeclType::Float4, DeclUsage::PositionT, 0);
  } else if (pos != 0) {
    add(DeclType::Float3, DeclUsage::Position, 0);
    // Blend weights follow the position: XYZB1..B5 carry 1..5 floats, the last of which may
    // hold packed indices instead.
    int weights = pos >= kFvfXyzB1 && pos <= kFvfXyzB5 ? static_cast<int>((pos - kFvfXyzRhw) / 2) : 0;
    // The count above comes from the spacing of the position codes: XYZB3 is 0x00A, and (0x00A -
    // 0x004) / 2 = 3. Either flag turns the last of these slots into four packed byte indices.
    bool lastIsIndices = (fvf & (kFvfLastBetaUByte4 | kFvfLastBetaD3DColor)) != 0;
    // With a flag set but no blend slots this becomes -1, which the tests for greater than zero
    // below turn into no element at all.
    int plainWeights = lastIsIndices ? weights - 1 : weights;
    // The cast relies on Float1 to Float4 being numbered 0 to 3, so two weights become 1, which is
    // Float2. Renumbering DeclType would break it.
    if (plainWeights > 0) add(static_cast<DeclType>(plainWeights - 1), DeclUsage::BlendWeight, 0);
    // Packed indices take 4 bytes, the same as the float they replace, so XYZB3 ends at byte 24
    // either way: 12 + 12, or 12 + 8 + 4. If both flags are set, D3DColor wins.
    if (lastIsIndices && weights > 0)
      add((fvf & kFvfLastBetaD3DColor) ? DeclType::D3DColor : DeclType::UByte4, DeclUsage::BlendIndices, 0);
  }
  // The order of these tests is the memory order of the fields, not a matter of style; swapping
  // two of them would give wrong offsets whenever both bits are set.
  if (fvf & kFvfNormal) add(DeclType::Float3, DeclUsage::Normal, 0);
  if (fvf & kFvfPSize) add(DeclType::Float1, DeclUsage::PSize, 0);
  if (fvf & kFvfDiffuse) add(DeclType::D3DColor, DeclUsage::Color, 0);
  // Specular shares the Color usage with diffuse and is told apart by index 1, which it keeps even
  // when diffuse is absent.
  if (fvf & kFvfSpecular) add(DeclType::D3DColor, DeclUsage::Color, 1);
  int texCount = static_cast<int>((fvf & kFvfTexCountMask) >> kFvfTexCountShift);
  for (int i = 0; i < texCount; ++i) {
    // Each set has two bits from bit 16 upwards, the inverse of FvfTexCoordSize. The codes are not
    // the float count: 0 means two floats, 1 three, 2 four and 3 one. Set 1 with three floats is
    // stored as 1 << 18, and shifting right by 18 gives 1, hence Float3.
    uint32_t sizeBits = (fvf >> (i * 2 + 16)) & 3;
    DeclType t = sizeBits == 0 ? DeclType::Float2
                 : sizeBits == 1 ? DeclType::Float3
                 : sizeBits == 2 ? DeclType::Float4
                                 : DeclType::Float1;
    add(t, DeclUsage::TexCoord, static_cast<uint8_t>(i));
  }
  // Other bits may already have added elements, so a format without a position is emptied here and
  // reports stride 0 instead of the bytes counted so far.
  if (pos == 0) out.clear();
  if (stride) *stride = pos == 0 ? 0 : off;
  return out;
}

// Builds the shader text with the mode numbers taken from the C++ constants, so the comparisons in
// GLSL follow the enum if it changes. Mode 0 has no branch and would take the exponential formula,
// so the calling shader has to deal with "no fog" itself.
std::string FogFactorGlsl() {
  // The ".0" makes the number a float literal, matching the float fog.x. Exact comparison works
  // because small whole numbers are exact in a float.
  auto mode = [](uint32_t m) { return std::to_string(m) + ".0"; };
  // gl_FragCoord.w holds 1 / w, so its reciprocal recovers the view depth. Linear fog from 10 to
  // 50 at depth 20 gives (50 - 20) / 40 = 0.75; when start equals end it becomes a hard step,
  // which avoids dividing by zero. With density 0.5 at depth 4, Exp gives exp(-2), about 0.14, and
  // Exp2 gives exp(-4), about 0.02.
  return "float FogFactor(vec4 fog, float vertexFactor) {\n"
         "  if (fog.x == " + mode(kFogVertexFactor) + ") return clamp(vertexFactor, 0.0, 1.0);\n"
         "  // The view depth; without perspective (w is 1) the depth buffer value, as the classic\n"
         "  // pipeline takes.\n"
         "  float d = gl_FragCoord.w == 1.0 ? gl_FragCoord.z : 1.0 / gl_FragCoord.w;\n"
         "  float f = fog.x == " + mode(uint32_t(FogMode::Linear)) +
         " ? (fog.z != fog.y ? (fog.z - d) / (fog.z - fog.y) : (d < fog.z ? 1.0 : 0.0))\n"
         "          : fog.x == " + mode(uint32_t(FogMode::Exp2)) +
         " ? exp(-(fog.w * d) * (fog.w * d)) : exp(-fog.w * d);\n"
         "  return clamp(f, 0.0, 1.0);\n"
         "}\n";
}

}  // namespace gfx

namespace gfx {

// Holds every RenderState once, with the fog states grouped at the end, so a position in the table
// says nothing about a state's number and the table can't be binary-searched. A new state has to
// be added here as well as to the name and default functions, or loops over the table will skip
// it. The extern declaration in the header is what makes this const array visible to other source
// files.
const RenderState kAllRenderStates[] = {
    RenderState::ZEnable, RenderState::FillMode, RenderState::ZWriteEnable, RenderState::AlphaTestEnable,
    RenderState::SrcBlend, RenderState::DestBlend, RenderState::CullMode, RenderState::ZFunc, RenderState::AlphaRef,
    RenderState::AlphaFunc, RenderState::AlphaBlendEnable, RenderState::StencilEnable, RenderState::StencilFail,
    RenderState::StencilZFail, RenderState::StencilPass, RenderState::StencilFunc, RenderState::StencilRef,
    RenderState::StencilMask, RenderState::StencilWriteMask, RenderState::TextureFactor, RenderState::Lighting,
    RenderState::Ambient, RenderState::ColorWriteEnable, RenderState::BlendOp, RenderState::ScissorTestEnable,
    RenderState::SlopeScaleDepthBias, RenderState::BlendFactor, RenderState::SrgbWriteEnable, RenderState::DepthBias,
    RenderState::SeparateAlphaBlendEnable, RenderState::SrcBlendAlpha, RenderState::DestBlendAlpha,
    RenderState::BlendOpAlpha, RenderState::FogEnable, RenderState::FogColor, RenderState::FogTableMode,
    RenderState::FogStart, RenderState::FogEnd, RenderState::FogDensity, RenderState::RangeFogEnable,
    RenderState::FogVertexMode};
// Computed here because the header declares the array without a size, so sizeof can't be applied
// to it elsewhere.
const size_t kRenderStateCount = sizeof kAllRenderStates / sizeof kAllRenderStates[0];

// Lists the combiner states only: the BumpEnv matrix, scale and offset are not in it, so a loop
// over this table does not visit them although StageStateName knows them.
const StageState kAllStageStates[] = {StageState::ColorOp,   StageState::ColorArg1,     StageState::ColorArg2,
                                      StageState::AlphaOp,   StageState::AlphaArg1,     StageState::AlphaArg2,
                                      StageState::TexCoordIndex, StageState::TextureTransformFlags,
                                      StageState::ColorArg0, StageState::AlphaArg0,     StageState::ResultArg};
const size_t kStageStateCount = sizeof kAllStageStates / sizeof kAllStageStates[0];

// Contains every SamplerState, so a loop that passes each entry to DefaultSamplerState sets up a
// complete sampler.
const SamplerState kAllSamplerStates[] = {
    SamplerState::AddressU,  SamplerState::AddressV,      SamplerState::AddressW,    SamplerState::BorderColor,
    SamplerState::MagFilter, SamplerState::MinFilter,     SamplerState::MipFilter,   SamplerState::MipMapLodBias,
    SamplerState::MaxMipLevel, SamplerState::MaxAnisotropy, SamplerState::SrgbTexture};
// Follows the table automatically when an entry is added or removed; loops should use it rather
// than a fixed number.
const size_t kSamplerStateCount = sizeof kAllSamplerStates / sizeof kAllSamplerStates[0];

}  // namespace gfx
