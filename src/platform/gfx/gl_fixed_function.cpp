// platform/gfx/gl_fixed_function: GLSL of the built-in program.
#include "platform/gfx/gl_fixed_function.h"

namespace gfx {

const char* const kFixedFunctionVertexGlsl = R"(#version 450 core
layout(location = 0) in vec4 a_Position;
layout(location = 1) in vec4 a_Diffuse;
layout(location = 2) in vec2 a_Tex0;

uniform mat4 dp_WorldViewProj;   // world * view * projection, row-vector convention
uniform int dp_Pretransformed;   // 1: a_Position is x, y in target pixels, z depth, rhw
uniform vec4 dp_Viewport;        // x, y, width, height in pixels
uniform vec2 dp_PixelOffset;

out vec4 v_Diffuse;
out vec2 v_Tex0;

void main() {
  if (dp_Pretransformed != 0) {
    // Screen-space vertices skip the transforms; undo the viewport mapping GL will apply.
    float w = a_Position.w != 0.0 ? 1.0 / a_Position.w : 1.0;
    vec2 ndc = vec2((a_Position.x - dp_Viewport.x) / dp_Viewport.z * 2.0 - 1.0,
                    1.0 - (a_Position.y - dp_Viewport.y) / dp_Viewport.w * 2.0);
    gl_Position = vec4(ndc * w, a_Position.z * w, w);
  } else {
    // The matrix arrives row-major; as a GLSL (column-major) matrix it is the transpose, so
    // M * v here equals the row-vector product v * WVP.
    gl_Position = dp_WorldViewProj * vec4(a_Position.xyz, 1.0);
  }
  v_Diffuse = a_Diffuse;
  v_Tex0 = a_Tex0;
  gl_Position.xy += dp_PixelOffset * gl_Position.w;
}
)";

const char* const kFixedFunctionFragmentGlsl = R"(#version 450 core
layout(binding = 0) uniform sampler2D dp_Texture0;

uniform ivec4 dp_ColorStage;  // op, arg1, arg2, arg0
uniform ivec4 dp_AlphaStage;  // op, arg1, arg2, arg0
uniform vec4 dp_TFactor;
uniform int dp_HasTexture;
uniform vec2 dp_AlphaTest;    // compare function (0 = off), reference 0..255

in vec4 v_Diffuse;
in vec2 v_Tex0;
layout(location = 0) out vec4 o_Color;

vec4 Arg(int a, vec4 tex, vec4 diffuse) {
  int src = a & 15;
  vec4 v = diffuse;                 // DIFFUSE, and CURRENT (stage 0's current is the diffuse)
  if (src == 2) v = tex;            // TEXTURE
  else if (src == 3) v = dp_TFactor;
  else if (src == 4 || src == 5) v = vec4(0.0);  // SPECULAR, TEMP: nothing feeds them
  if ((a & 32) != 0) v = v.aaaa;    // ALPHAREPLICATE
  if ((a & 16) != 0) v = 1.0 - v;   // COMPLEMENT
  return v;
}

vec4 Op(ivec4 s, vec4 tex, vec4 diffuse) {
  vec4 a1 = Arg(s.y, tex, diffuse);
  vec4 a2 = Arg(s.z, tex, diffuse);
  switch (s.x) {
    case 2: return a1;                          // SELECTARG1
    case 3: return a2;                          // SELECTARG2
    case 4: return a1 * a2;                     // MODULATE
    case 5: return a1 * a2 * 2.0;               // MODULATE2X
    case 6: return a1 * a2 * 4.0;               // MODULATE4X
    case 7: return a1 + a2;                     // ADD
    case 8: return a1 + a2 - 0.5;               // ADDSIGNED
    case 10: return a1 - a2;                    // SUBTRACT
    case 12: return mix(a2, a1, diffuse.a);     // BLENDDIFFUSEALPHA
    case 13: return mix(a2, a1, tex.a);         // BLENDTEXTUREALPHA
    case 14: return mix(a2, a1, dp_TFactor.a);  // BLENDFACTORALPHA
  }
  return diffuse;                               // DISABLE: the stage passes its input on
}

bool Compare(int func, float a, float ref) {
  switch (func) {
    case 1: return false;
    case 2: return a < ref;
    case 3: return a == ref;
    case 4: return a <= ref;
    case 5: return a > ref;
    case 6: return a != ref;
    case 7: return a >= ref;
  }
  return true;
}

void main() {
  // An unbound stage samples as opaque white, so untextured geometry shows its diffuse.
  vec4 tex = dp_HasTexture != 0 ? texture(dp_Texture0, v_Tex0) : vec4(1.0);
  vec4 diffuse = v_Diffuse;
  vec4 color;
  if (dp_ColorStage.x == 1) {
    color = diffuse;
  } else {
    color.rgb = Op(dp_ColorStage, tex, diffuse).rgb;
    color.a = dp_AlphaStage.x == 1 ? diffuse.a : Op(dp_AlphaStage, tex, diffuse).a;
  }
  color = clamp(color, 0.0, 1.0);
  if (dp_AlphaTest.x != 0.0 && !Compare(int(dp_AlphaTest.x), floor(color.a * 255.0 + 0.5), dp_AlphaTest.y))
    discard;
  o_Color = color;
}
)";

}  // namespace gfx
