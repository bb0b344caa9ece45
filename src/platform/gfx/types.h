// platform/gfx/types: the values, handles and descriptions of the Direct3D-9-style device.
//
// Value enums carry the numbers the classic fixed-function API gives them, so a state
// written in an effect file ("SrcBlend = SrcAlpha") or logged as a number means the same
// thing everywhere. Every description is zero-initialised to its documented default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// ---- results ---------------------------------------------------------------------------

// HRESULT-style result: 0 is success, negative values are errors.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFalse = 1;  // "not yet" (a query that has not finished)
constexpr Result kErrInvalidCall = static_cast<int32_t>(0x8876086Cu);
constexpr Result kErrDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr Result kErrDeviceNotReset = static_cast<int32_t>(0x88760869u);
constexpr Result kErrOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
constexpr Result kErrNotAvailable = static_cast<int32_t>(0x8876086Au);
inline bool Failed(Result r) { return r < 0; }

// ---- handles ---------------------------------------------------------------------------

// Typed resource handles; id 0 is the null handle.
template <typename Tag>
struct Handle {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Handle&) const = default;
  auto operator<=>(const Handle&) const = default;
};
struct TextureTag;
struct SurfaceTag;
struct VertexBufferTag;
struct IndexBufferTag;
struct DeclTag;
struct ProgramTag;
// A 2D texture (image, dynamic texture or render target).
using TextureHandle = Handle<TextureTag>;
// Something a target can be bound to: level 0 of a texture, a depth-stencil surface, the
// back buffer or the device's own depth surface.
using SurfaceHandle = Handle<SurfaceTag>;
using VertexBufferHandle = Handle<VertexBufferTag>;
using IndexBufferHandle = Handle<IndexBufferTag>;
using VertexDeclHandle = Handle<DeclTag>;
// A linked vertex + fragment program; null = the built-in fixed-function program.
using ProgramHandle = Handle<ProgramTag>;

// ---- formats, pools, usages ------------------------------------------------------------

enum class Format : uint32_t {
  Unknown = 0,
  A8R8G8B8 = 21,        // RGBA8; locked memory holds B, G, R, A bytes per pixel
  X8R8G8B8 = 22,        // as A8R8G8B8 with alpha read as 1
  A8 = 28,
  D24S8 = 75,           // depth 24 + stencil 8
  D24X8 = 77,           // stored as D24S8
  G16R16F = 112,
  A16B16G16R16F = 113,  // RGBA16F
  R32F = 114,
  G32R32F = 115,        // RG32F
  A32B32G32R32F = 116,  // RGBA32F
  R16F = 111,
  // Compressed 4 x 4 blocks (image textures only), numbered by their FourCC.
  DXT1 = 0x31545844,
  DXT3 = 0x33545844,
  DXT5 = 0x35545844,
};
// Bytes per pixel of a colour format (0 for depth, block-compressed and Unknown formats).
int BytesPerPixel(Format f);
// True for D24S8 and D24X8.
bool IsDepthFormat(Format f);
// Name for logs ("A16B16G16R16F").
const char* FormatName(Format f);

// Where a resource lives; it decides what a device reset loses.
enum class Pool : uint32_t { Default = 0, Managed = 1, SystemMem = 2 };

// Usage bits.
enum Usage : uint32_t {
  kUsageNone = 0,
  kUsageRenderTarget = 0x1,
  kUsageDepthStencil = 0x2,
  kUsageDynamic = 0x200,
  kUsageWriteOnly = 0x8,
};

// Lock flags.
enum LockFlags : uint32_t { kLockNone = 0, kLockReadOnly = 0x10, kLockDiscard = 0x2000, kLockNoOverwrite = 0x1000 };

// ---- render states ---------------------------------------------------------------------

enum class RenderState : uint32_t {
  ZEnable = 7,             // ZBuffer value (0 off, 1 on)
  FillMode = 8,            // Fill
  ZWriteEnable = 14,       // bool
  AlphaTestEnable = 15,    // bool
  SrcBlend = 19,           // Blend
  DestBlend = 20,          // Blend
  CullMode = 22,           // Cull
  ZFunc = 23,              // Cmp
  AlphaRef = 24,           // 0..255
  AlphaFunc = 25,          // Cmp
  AlphaBlendEnable = 27,   // bool
  FogEnable = 28,          // bool
  FogColor = 34,           // ARGB colour
  FogTableMode = 35,       // FogMode, per pixel from the depth
  FogStart = 36,           // float bits: linear fog's start and end depth
  FogEnd = 37,
  FogDensity = 38,         // float bits: exponential fog's density
  RangeFogEnable = 48,     // bool; recorded only (fog depth is the view depth)
  StencilEnable = 52,      // bool
  StencilFail = 53,        // StencilOp
  StencilZFail = 54,       // StencilOp
  StencilPass = 55,        // StencilOp
  StencilFunc = 56,        // Cmp
  StencilRef = 57,
  StencilMask = 58,
  StencilWriteMask = 59,
  TextureFactor = 60,      // ARGB colour (D3DCOLOR)
  Lighting = 137,          // bool; always treated as off (no lights are ever used)
  Ambient = 139,           // ARGB colour; recorded only (lighting is off)
  FogVertexMode = 140,     // FogMode, per vertex (taken per pixel, the same for linear fog)
  ColorWriteEnable = 168,  // bits: 1 red, 2 green, 4 blue, 8 alpha; applies to every target
  BlendOp = 171,           // BlendOp
  ScissorTestEnable = 174, // bool
  SlopeScaleDepthBias = 175,  // float bits
  BlendFactor = 193,          // ARGB colour of the BlendFactor / InvBlendFactor blend factors
  DepthBias = 195,            // float bits
  SrgbWriteEnable = 194,      // bool; 8-bit targets store linear colours sRGB-encoded
  SeparateAlphaBlendEnable = 206,  // bool
  SrcBlendAlpha = 207,     // Blend
  DestBlendAlpha = 208,    // Blend
  BlendOpAlpha = 209,      // BlendOp
};
// Name for logs and recordings ("CullMode").
const char* RenderStateName(RenderState s);
// The state's value right after device creation.
uint32_t DefaultRenderState(RenderState s);
// Every render state, in enum order (loops that compare whole states walk this).
extern const RenderState kAllRenderStates[];
extern const size_t kRenderStateCount;

enum ZBuffer : uint32_t { kZFalse = 0, kZTrue = 1 };
enum class Fill : uint32_t { Point = 1, Wireframe = 2, Solid = 3 };
// Which screen-space winding is removed: CCW removes counter-clockwise triangles.
enum class Cull : uint32_t { None = 1, CW = 2, CCW = 3 };
enum class Cmp : uint32_t { Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6,
                            GreaterEqual = 7, Always = 8 };
enum class Blend : uint32_t { Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6,
                              DestAlpha = 7, InvDestAlpha = 8, DestColor = 9, InvDestColor = 10,
                              SrcAlphaSat = 11, BlendFactor = 14, InvBlendFactor = 15 };
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum class StencilOp : uint32_t { Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6,
                                  Incr = 7, Decr = 8 };

// ---- texture-stage states (the fixed-function combiner) --------------------------------

enum class StageState : uint32_t {
  ColorOp = 1,       // TextureOp
  ColorArg1 = 2,     // TextureArg
  ColorArg2 = 3,     // TextureArg
  AlphaOp = 4,       // TextureOp
  AlphaArg1 = 5,     // TextureArg
  AlphaArg2 = 6,     // TextureArg
  BumpEnvMat00 = 7,  // float bits: the 2 x 2 matrix the bump-mapping instructions apply
  BumpEnvMat01 = 8,
  BumpEnvMat10 = 9,
  BumpEnvMat11 = 10,
  TexCoordIndex = 11,
  BumpEnvLScale = 22,   // float bits: luminance scale and offset of texbeml
  BumpEnvLOffset = 23,
  TextureTransformFlags = 24,  // 0 = disabled (the only value used)
  ColorArg0 = 26,    // TextureArg
  AlphaArg0 = 27,    // TextureArg
  ResultArg = 28,    // TextureArg
};
const char* StageStateName(StageState s);
extern const StageState kAllStageStates[];
extern const size_t kStageStateCount;
// The value of stage `stage` right after device creation.
uint32_t DefaultStageState(int stage, StageState s);

// Fog modes of FogTableMode and FogVertexMode.
enum class FogMode : uint32_t { None = 0, Exp = 1, Exp2 = 2, Linear = 3 };

// A fog mode the fixed-function fog uniform (`dp_Fog.x`, see the program contract below) carries
// beyond FogMode's: FogEnable with both modes None takes the vertex stage's own factor.
constexpr uint32_t kFogVertexFactor = 4;

enum class TextureOp : uint32_t { Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5,
                                  Modulate4x = 6, Add = 7, AddSigned = 8, AddSigned2x = 9, Subtract = 10,
                                  AddSmooth = 11, BlendDiffuseAlpha = 12, BlendTextureAlpha = 13,
                                  BlendFactorAlpha = 14, BlendTextureAlphaPM = 15, BlendCurrentAlpha = 16,
                                  DotProduct3 = 24, MultiplyAdd = 25, Lerp = 26 };
// Argument sources; OR kArgComplement / kArgAlphaReplicate onto them.
enum TextureArg : uint32_t { kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2, kArgTFactor = 3,
                             kArgSpecular = 4, kArgTemp = 5, kArgComplement = 0x10,
                             kArgAlphaReplicate = 0x20 };

// ---- sampler states --------------------------------------------------------------------

enum class SamplerState : uint32_t {
  AddressU = 1,    // Address
  AddressV = 2,    // Address
  AddressW = 3,    // Address
  BorderColor = 4, // ARGB colour
  MagFilter = 5,   // Filter
  MinFilter = 6,   // Filter
  MipFilter = 7,   // Filter (None = no mip mapping)
  MipMapLodBias = 8,   // float bits
  MaxMipLevel = 9,     // most detailed level used
  MaxAnisotropy = 10,
  SrgbTexture = 11,    // bool; 8-bit textures are decoded from sRGB to linear when sampled
};
const char* SamplerStateName(SamplerState s);
extern const SamplerState kAllSamplerStates[];
extern const size_t kSamplerStateCount;
uint32_t DefaultSamplerState(SamplerState s);

enum class Address : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
enum class Filter : uint32_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };

// ---- transforms, viewport, clear -------------------------------------------------------

enum class TransformType : uint32_t { View = 2, Projection = 3, World = 256 };
const char* TransformName(TransformType t);

struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
  bool operator==(const Viewport&) const = default;
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};

// Clear flags.
enum ClearFlags : uint32_t { kClearTarget = 1, kClearZBuffer = 2, kClearStencil = 4 };

// A packed ARGB colour (D3DCOLOR).
using Color = uint32_t;
inline constexpr Color ColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
// Float channels 0..1 to ARGB, clamped and rounded.
Color ColorFromFloats(float r, float g, float b, float a);

// ---- geometry --------------------------------------------------------------------------

enum class PrimitiveType : uint32_t { PointList = 1, LineList = 2, LineStrip = 3, TriangleList = 4,
                                      TriangleStrip = 5, TriangleFan = 6 };
// Vertices (or indices) used by `count` primitives of a type.
uint32_t VerticesForPrimitives(PrimitiveType t, uint32_t count);

enum class IndexFormat : uint32_t { Index16 = 101, Index32 = 102 };

enum class DeclType : uint8_t { Float1 = 0, Float2 = 1, Float3 = 2, Float4 = 3, D3DColor = 4, UByte4 = 5,
                                Short2 = 6, Short4 = 7, UByte4N = 8, Short2N = 9, Short4N = 10,
                                Float16_2 = 15, Float16_4 = 16, Unused = 17 };
// Size in bytes of one element of a type.
int DeclTypeSize(DeclType t);

enum class DeclUsage : uint8_t { Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4,
                                 TexCoord = 5, Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9,
                                 Color = 10, Fog = 11, Depth = 12, Sample = 13 };
const char* DeclUsageName(DeclUsage u);

// One input of a vertex declaration.
struct VertexElement {
  uint16_t stream = 0;
  uint16_t offset = 0;
  DeclType type = DeclType::Float3;
  DeclUsage usage = DeclUsage::Position;
  uint8_t usageIndex = 0;
  bool operator==(const VertexElement&) const = default;
};

// Flexible-vertex-format bits (positions, normal, colours, texture coordinate sets).
enum Fvf : uint32_t {
  kFvfXyz = 0x002,
  kFvfXyzRhw = 0x004,  // pre-transformed: x, y in pixels of target 0, z depth, rhw
  kFvfXyzB1 = 0x006,
  kFvfXyzB2 = 0x008,
  kFvfXyzB3 = 0x00A,
  kFvfXyzB4 = 0x00C,
  kFvfXyzB5 = 0x00E,
  kFvfPositionMask = 0x400E,
  kFvfNormal = 0x010,
  kFvfPSize = 0x020,
  kFvfDiffuse = 0x040,
  kFvfSpecular = 0x080,
  kFvfTexCountMask = 0xF00,
  kFvfTexCountShift = 8,
  kFvfLastBetaUByte4 = 0x1000,
  kFvfLastBetaD3DColor = 0x8000,
};
// Texture coordinate set `set` of an FVF has `n` (1..4) floats: the bits to OR in (2 is the default).
inline constexpr uint32_t FvfTexCoordSize(int set, int n) {
  return n == 2 ? 0u : (n == 3 ? 1u : (n == 4 ? 2u : 3u)) << (set * 2 + 16);
}
// The vertex elements an FVF describes (stream 0) and its stride; empty for an FVF without position.
std::vector<VertexElement> ElementsFromFvf(uint32_t fvf, uint32_t* stride = nullptr);

// Stream-frequency bits for SetStreamSourceFreq.
enum StreamFreq : uint32_t { kStreamIndexedData = 1u << 30, kStreamInstanceData = 2u << 30 };

// ---- descriptions ----------------------------------------------------------------------

struct TextureDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t levels = 1;   // 0 = the full chain down to 1x1
  uint32_t usage = kUsageNone;
  Format format = Format::A8R8G8B8;
  Pool pool = Pool::Managed;
  bool operator==(const TextureDesc&) const = default;
};

struct LockedRect {
  int32_t pitch = 0;   // bytes per row
  void* bits = nullptr;  // row 0 is the top row
};

// What the device is created or reset with.
struct PresentParameters {
  uint32_t backBufferWidth = 0;
  uint32_t backBufferHeight = 0;
  Format backBufferFormat = Format::A8R8G8B8;
  uint32_t backBufferCount = 1;
  bool windowed = true;
  bool enableAutoDepthStencil = true;
  Format autoDepthStencilFormat = Format::D24X8;
  bool discardDepthStencil = true;
  // 0 = immediate (no wait for vertical blank), 1 = wait for one vertical blank.
  uint32_t presentationInterval = 0;
  bool operator==(const PresentParameters&) const = default;
};
// The two interval values used.
constexpr uint32_t kPresentIntervalImmediate = 0;
constexpr uint32_t kPresentIntervalOne = 1;

// Colours of a material (diffuse, ambient, specular, emissive as RGBA floats, power).
// Lighting is always off, so the device only records it.
struct Material {
  float diffuse[4] = {0, 0, 0, 0};
  float ambient[4] = {0, 0, 0, 0};
  float specular[4] = {0, 0, 0, 0};
  float emissive[4] = {0, 0, 0, 0};
  float power = 0.0f;
};

// A program made from GLSL 4.50 core sources (the HLSL effect compiler produces them).
//
// Contract for the sources:
// - The vertex stage declares `uniform vec2 dp_PixelOffset;` and ends with
//   `gl_Position.xy += dp_PixelOffset * gl_Position.w;`. The device sets it before each draw so
//   that pixel centres fall where Direct3D 9 puts them (the value depends on target 0's size).
// - Uniform blocks: std140, `layout(binding = 0)` for the vertex stage's globals and
//   `layout(binding = 1)` for the fragment stage's; filled by SetUniformBlock.
// - Samplers: `layout(binding = N)` is texture unit N = device texture stage N
//   (SetTexture(N, ...) and SetSamplerState(N, ...)).
// - Vertex inputs: `layout(location = L)`; `inputs` says which declaration element
//   (usage, usage index) feeds each location. A location the declaration lacks reads (0,0,0,1).
// - Optional: `uniform vec2 dp_AlphaTest;` in the fragment stage receives (func, ref) of the
//   alpha-test render states (func 0 when alpha test is off, ref 0..255) for programs that honour
//   it; the alpha compared is the output alpha clamped and rounded to 0..255, as the built-in
//   program does.
// - Optional: `uniform vec4 dp_Fog;` and `uniform vec4 dp_FogColor;` in the fragment stage
//   receive (mode, start, end, density) and the fog colour: mode 0 no fog, FogMode's 1
//   exponential, 2 squared exponential, 3 linear, all by depth (the view depth, or the depth
//   buffer value under a projection without perspective), kFogVertexFactor (4) the factor the
//   vertex stage computed (FogEnable with both fog modes None). The colour is mixed towards the
//   fog colour by 1 - factor (FogFactorGlsl below).
// - Fragment inputs with a `layout(location = N)` are interpolated a fraction of a pixel above
//   the pixel centre (the device rewrites their declarations; see "Pixel centres" in
//   docs/ARCHITECTURE.md), so that texture
//   coordinates land exactly where Direct3D 9 puts them while coverage keeps its fill rule.
// - gl_FrontFacing is true for the triangles Direct3D calls front-facing (clockwise on screen).
// GLSL of the fog factor of `dp_Fog` (1 keeps the colour, 0 is all fog colour); the
// built-in program and the effect compiler's programs share it. Its `vertexFactor` argument is
// the vertex stage's own factor, used in mode kFogVertexFactor.
std::string FogFactorGlsl();

struct ProgramDesc {
  std::string vertexGlsl;
  std::string fragmentGlsl;
  struct Input {
    int location = 0;
    DeclUsage usage = DeclUsage::Position;
    int usageIndex = 0;
  };
  std::vector<Input> inputs;
  std::string debugName;  // used in error logs
};

}  // namespace gfx
