// platform/gfx/gl_tables: translation of formats and state values to OpenGL.
#include "platform/gfx/gl_tables.h"

#include <cstring>

namespace gfx {

// Translates the device's formats and state values into the enums and component layouts OpenGL
// expects, along with small colour and bit conversions. The functions are pure lookups that share
// no state and can be called in any order. State values arrive as raw integers and are cast to
// their enum; a value outside it falls through the switch to a default after it, so callers get a
// valid GL enum and no error. For texture formats an unlisted value gives an empty result instead.
GlFormat ToGl(Format f) {
  GlFormat g;
  switch (f) {
    case Format::A8R8G8B8:
      // The packed value 0xFF804020 lies in little-endian memory as 20 40 80 FF, that is B, G, R,
      // A, hence GL_BGRA. Entries that name no swizzle keep the identity default of GlFormat.
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
      break;
    case Format::X8R8G8B8:
      // Stored like A8R8G8B8, but sampling reads alpha as 1 whatever the fourth byte holds.
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
      break;
    case Format::A8:
      // The single channel is stored as red; the swizzle moves it to alpha and makes the colour
      // read as black.
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
      break;
    case Format::A16B16G16R16F:
      g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
      break;
    case Format::A32B32G32R32F:
      g = {GL_RGBA32F, GL_RGBA, GL_FLOAT};
      break;
    case Format::G32R32F:
      g = {GL_RG32F, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
      break;
    case Format::G16R16F:
      g = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}};
      break;
    case Format::R32F:
      g = {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case Format::R16F:
      g = {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
      break;
    case Format::D24S8:
    case Format::D24X8:
      // Both formats share one layout, so a D24X8 surface has stencil bits too.
      g = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
      break;
    default:
      break;
  }
  return g;
}

GLenum BlendFactor(uint32_t b) {
  switch (static_cast<Blend>(b)) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    // Takes its value from the constant set with glBlendColor.
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum BlendEquation(uint32_t op) {
  switch (static_cast<BlendOp>(op)) {
    case BlendOp::Add: return GL_FUNC_ADD;
    // Source minus destination; RevSubtract is destination minus source.
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    // GL ignores the blend factors for Min and Max.
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum CompareFunc(uint32_t c) {
  switch (static_cast<Cmp>(c)) {
    case Cmp::Never: return GL_NEVER;
    case Cmp::Less: return GL_LESS;
    case Cmp::Equal: return GL_EQUAL;
    case Cmp::LessEqual: return GL_LEQUAL;
    case Cmp::Greater: return GL_GREATER;
    case Cmp::NotEqual: return GL_NOTEQUAL;
    case Cmp::GreaterEqual: return GL_GEQUAL;
    case Cmp::Always: return GL_ALWAYS;
  }
  // An unknown comparison passes, so it does not make geometry vanish.
  return GL_ALWAYS;
}

GLenum StencilOperation(uint32_t op) {
  switch (static_cast<StencilOp>(op)) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    // The names cross over: GL_INCR saturates and GL_INCR_WRAP wraps. An 8-bit stencil value of
    // 255 stays 255 with IncrSat and becomes 0 with Incr.
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

GLenum AddressMode(uint32_t a) {
  switch (static_cast<Address>(a)) {
    case Address::Wrap: return GL_REPEAT;
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Border: return GL_CLAMP_TO_BORDER;
    // Mirrors once around zero and then clamps to the edge, where Mirror keeps repeating.
    case Address::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
  }
  return GL_REPEAT;
}

GLenum PrimitiveMode(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

AttribFormat ToGl(DeclType t) {
  switch (t) {
    case DeclType::Float1: return {1, GL_FLOAT, GL_FALSE};
    case DeclType::Float2: return {2, GL_FLOAT, GL_FALSE};
    case DeclType::Float3: return {3, GL_FLOAT, GL_FALSE};
    case DeclType::Float4: return {4, GL_FLOAT, GL_FALSE};
    // Packed ARGB: memory holds B, G, R, A, which GL reads with the BGRA size.
    case DeclType::D3DColor: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::UByte4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case DeclType::UByte4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case DeclType::Short2: return {2, GL_SHORT, GL_FALSE};
    case DeclType::Short4: return {4, GL_SHORT, GL_FALSE};
    // Normalized types map to -1..1 or 0..1: 32767 arrives as 1.0 here but as 32767.0 with Short2.
    case DeclType::Short2N: return {2, GL_SHORT, GL_TRUE};
    case DeclType::Short4N: return {4, GL_SHORT, GL_TRUE};
    case DeclType::Float16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
    case DeclType::Float16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
    case DeclType::Unused: break;
  }
  return {4, GL_FLOAT, GL_FALSE};
}

// Example: 0x80FF4000 gives 1.0, 0.251, 0.0 and 0.502. The alpha in the top byte goes last.
void ColorToFloats(Color c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

float BitsToFloat(uint32_t v) {
  float f;
  // Copies the bit pattern, so 0x3F800000 becomes 1.0; a pointer cast would break the aliasing
  // rules.
  std::memcpy(&f, &v, 4);
  return f;
}

// Both are stored as GL_RGBA8, which SrgbView can reinterpret as GL_SRGB8_ALPHA8. A format added
// here needs storage compatible with that view.
bool HasSrgbView(Format f) { return f == Format::A8R8G8B8 || f == Format::X8R8G8B8; }

}  // namespace gfx
