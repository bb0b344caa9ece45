// platform/gfx/gl_tables: the device's formats and state values as OpenGL enums.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "platform/gfx/types.h"

namespace gfx {

struct GlFormat {
  GLenum internal = 0, format = 0, type = 0;
  // Swizzle of the components a format lacks: the classic API samples them as 1.
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
// Zero internal format for a format the device lacks.
GlFormat ToGl(Format f);
// True for the 8-bit colour formats that have an sRGB twin (sRGB writes and sampling).
bool HasSrgbView(Format f);
GLenum BlendFactor(uint32_t b);
GLenum BlendEquation(uint32_t op);
GLenum CompareFunc(uint32_t c);
GLenum StencilOperation(uint32_t op);
GLenum AddressMode(uint32_t a);
GLenum PrimitiveMode(PrimitiveType t);

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};
AttribFormat ToGl(DeclType t);

// ARGB colour to R, G, B, A floats 0..1.
void ColorToFloats(Color c, float out[4]);
float BitsToFloat(uint32_t v);

}  // namespace gfx
