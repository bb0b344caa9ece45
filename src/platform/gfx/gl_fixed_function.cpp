// platform/gfx/gl_fixed_function: GLSL of the built-in program.
#include "platform/gfx/gl_fixed_function.h"

#include "platform/gfx/types.h"

namespace gfx {

// Supplies the two shader stages that turn vertices into texture-stage-combined pixels. The vertex
// text is constant; the fragment text is built by a function because enum values are spliced into
// it. Diffuse and two coordinate sets pass between them at locations 0 to 2, so both texts must
// agree on those numbers. Pre-transformed positions are multiplied by w to survive the later
// divide: with a 640 x 480 viewport at the origin, x 320, y 120, z 0.5, rhw 0.5 gives w 2 and clip
// position (0, 1, 1, 2), hence (0, 0.5, 0.5). An rhw of 0 counts as w 1, which avoids a division
// by zero.
const char* const kFixedFunctionVertexGlsl = R"(#version 450 core
layout(location = 0) in vec4 a_Position;
layout(location = 1) in vec4 a_Diffuse;
layout(location = 2) in vec2 a_Tex0;
layout(location = 3) in vec2 a_Tex1;

uniform mat4 dp_WorldViewProj;   // world * view * projection, row-vector convention
uniform int dp_Pretransformed;   // 1: a_Position is x, y in target pixels, z depth, rhw
uniform vec4 dp_Viewport;        // x, y, width, height in pixels
uniform vec2 dp_PixelOffset;

layout(location = 0) out vec4 v_Diffuse;
layout(location = 1) out vec2 v_Tex0;
layout(location = 2) out vec2 v_Tex1;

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
  v_Tex1 = a_Tex1;
  gl_Position.xy += dp_PixelOffset * gl_Position.w;
}
)";

namespace {

// A state value as GLSL integer text.
template <typename E>
std::string N(E e) {
  // The cast is needed because std::to_string has no overload for a scoped enum, and it lets plain
  // integer constants such as the argument selectors share the same helper. The result is bare
  // decimal digits without a "u" suffix, so GLSL reads it as an int, matching the ivec4 fields and
  // the int parameters it is compared with or used as a case label for. The fog test relies on the
  // bare digits too: it appends ".0" directly to them to form a float literal.
  return std::to_string(static_cast<uint32_t>(e));
}

}  // namespace

// Each call assembles a fresh string, alternating raw literals with N(), so the shader's
// comparisons follow the enums when their values change. FogFactorGlsl() is inserted ahead of main
// because GLSL needs FogFactor declared before its use. In the text, Arg picks an operand from the
// low four bits of its selector, so the two modifier flags must lie above them. Replication runs
// before complement: an alpha of 0.25 with both flags gives 0.75 in all four channels. Op combines
// such operands, and an operation without a case returns current unchanged.
std::string FixedFunctionFragmentGlsl() {
  // Op runs separately for colour and alpha, and a disabled alpha operation keeps current.a.
  // Results are clamped before the next stage reads them, so MODULATE4X of 0.5 and 0.75 gives 1.5
  // and stores 1.0. Only current reaches the output; a result sent to temp matters only if a later
  // stage reads it. With dp_TexCoordSets 2, stage 1 alone reads v_Tex1. The alpha test rounds to
  // whole steps, 0.5 becoming 128, so Equal can match a whole-number reference. Fog follows that
  // test and changes rgb only: factor 1 keeps the colour, 0 gives the fog colour.
  return R"(#version 450 core
layout(binding = 0) uniform sampler2D dp_Texture0;
layout(binding = 1) uniform sampler2D dp_Texture1;
layout(binding = 2) uniform sampler2D dp_Texture2;
layout(binding = 3) uniform sampler2D dp_Texture3;

uniform ivec4 dp_ColorOps[4];  // per stage: op, arg1, arg2, arg0
uniform ivec4 dp_AlphaOps[4];  // per stage: op, arg1, arg2, arg0
uniform vec4 dp_TFactor;
uniform int dp_TextureMask;    // bit per stage with a texture bound
uniform int dp_TexCoordSets;   // bit per stage that reads coordinate set 1 instead of 0
uniform int dp_TempResults;    // bit per stage whose result goes to TEMP instead of CURRENT
uniform vec2 dp_AlphaTest;     // compare function (0 = off), reference 0..255
uniform vec4 dp_Fog;           // mode, start, end, density (see ProgramDesc)
uniform vec4 dp_FogColor;

layout(location = 0) in vec4 v_Diffuse;
layout(location = 1) in vec2 v_Tex0;
layout(location = 2) in vec2 v_Tex1;
layout(location = 0) out vec4 o_Color;

vec4 Arg(int a, vec4 current, vec4 tex, vec4 diffuse, vec4 temp) {
  int src = a & 15;
  vec4 v = current;                 // CURRENT (stage 0's current is the diffuse)
  if (src == )" + N(kArgDiffuse) + R"() v = diffuse;        // DIFFUSE
  else if (src == )" + N(kArgTexture) + R"() v = tex;       // TEXTURE
  else if (src == )" + N(kArgTFactor) + R"() v = dp_TFactor;
  else if (src == )" + N(kArgSpecular) + R"() v = vec4(0.0); // SPECULAR: nothing feeds it
  else if (src == )" + N(kArgTemp) + R"() v = temp;      // TEMP
  if ((a & )" + N(kArgAlphaReplicate) + R"() != 0) v = v.aaaa;    // ALPHAREPLICATE
  if ((a & )" + N(kArgComplement) + R"() != 0) v = 1.0 - v;   // COMPLEMENT
  return v;
}

vec4 Op(ivec4 s, vec4 current, vec4 tex, vec4 diffuse, vec4 temp) {
  vec4 a1 = Arg(s.y, current, tex, diffuse, temp);
  vec4 a2 = Arg(s.z, current, tex, diffuse, temp);
  // The third argument only for the two operations that read it: on a software rasteriser
  // every argument costs its selects for every pixel of every quad.
  if (s.x == )" + N(TextureOp::MultiplyAdd) + R"( || s.x == )" + N(TextureOp::Lerp) + R"() {
    vec4 a0 = Arg(s.w, current, tex, diffuse, temp);
    return s.x == )" + N(TextureOp::MultiplyAdd) + R"( ? a1 + a2 * a0 : mix(a2, a1, a0);  // MULTIPLYADD, LERP
  }
  switch (s.x) {
    case )" + N(TextureOp::SelectArg1) + R"(: return a1;                          // SELECTARG1
    case )" + N(TextureOp::SelectArg2) + R"(: return a2;                          // SELECTARG2
    case )" + N(TextureOp::Modulate) + R"(: return a1 * a2;                     // MODULATE
    case )" + N(TextureOp::Modulate2x) + R"(: return a1 * a2 * 2.0;               // MODULATE2X
    case )" + N(TextureOp::Modulate4x) + R"(: return a1 * a2 * 4.0;               // MODULATE4X
    case )" + N(TextureOp::Add) + R"(: return a1 + a2;                     // ADD
    case )" + N(TextureOp::AddSigned) + R"(: return a1 + a2 - 0.5;               // ADDSIGNED
    case )" + N(TextureOp::AddSigned2x) + R"(: return (a1 + a2 - 0.5) * 2.0;       // ADDSIGNED2X
    case )" + N(TextureOp::Subtract) + R"(: return a1 - a2;                    // SUBTRACT
    case )" + N(TextureOp::AddSmooth) + R"(: return a1 + a2 - a1 * a2;          // ADDSMOOTH
    case )" + N(TextureOp::BlendDiffuseAlpha) + R"(: return mix(a2, a1, diffuse.a);     // BLENDDIFFUSEALPHA
    case )" + N(TextureOp::BlendTextureAlpha) + R"(: return mix(a2, a1, tex.a);         // BLENDTEXTUREALPHA
    case )" + N(TextureOp::BlendFactorAlpha) + R"(: return mix(a2, a1, dp_TFactor.a);  // BLENDFACTORALPHA
    case )" + N(TextureOp::BlendTextureAlphaPM) + R"(: return a1 + a2 * (1.0 - tex.a);    // BLENDTEXTUREALPHAPM
    case )" + N(TextureOp::BlendCurrentAlpha) + R"(: return mix(a2, a1, current.a);     // BLENDCURRENTALPHA
    case )" + N(TextureOp::DotProduct3) + R"(: return vec4(clamp(4.0 * dot(a1.rgb - 0.5, a2.rgb - 0.5), 0.0, 1.0));  // DOTPRODUCT3
  }
  return current;                               // DISABLE: the stage passes its input on
}

bool Compare(int func, float a, float ref) {
  switch (func) {
    case )" + N(Cmp::Never) + R"(: return false;
    case )" + N(Cmp::Less) + R"(: return a < ref;
    case )" + N(Cmp::Equal) + R"(: return a == ref;
    case )" + N(Cmp::LessEqual) + R"(: return a <= ref;
    case )" + N(Cmp::Greater) + R"(: return a > ref;
    case )" + N(Cmp::NotEqual) + R"(: return a != ref;
    case )" + N(Cmp::GreaterEqual) + R"(: return a >= ref;
  }
  return true;
}

vec4 Sample(int stage, vec2 uv) {
  // An unbound stage samples as opaque white, so untextured geometry shows its diffuse.
  if ((dp_TextureMask & (1 << stage)) == 0) return vec4(1.0);
  if (stage == 0) return texture(dp_Texture0, uv);
  if (stage == 1) return texture(dp_Texture1, uv);
  if (stage == 2) return texture(dp_Texture2, uv);
  return texture(dp_Texture3, uv);
}

)" + FogFactorGlsl() + R"(
void main() {
  vec4 diffuse = v_Diffuse;
  vec4 current = diffuse;
  vec4 temp = vec4(0.0);
  // The stages run in order until the first whose colour operation is DISABLE.
  for (int i = 0; i < 4; ++i) {
    if (dp_ColorOps[i].x == )" + N(TextureOp::Disable) + R"() break;
    vec4 tex = Sample(i, (dp_TexCoordSets & (1 << i)) != 0 ? v_Tex1 : v_Tex0);
    vec4 result;
    result.rgb = Op(dp_ColorOps[i], current, tex, diffuse, temp).rgb;
    result.a = dp_AlphaOps[i].x == )" + N(TextureOp::Disable) + R"( ? current.a : Op(dp_AlphaOps[i], current, tex, diffuse, temp).a;
    if ((dp_TempResults & (1 << i)) != 0) temp = clamp(result, 0.0, 1.0);
    else current = clamp(result, 0.0, 1.0);
  }
  if (dp_AlphaTest.x != 0.0 && !Compare(int(dp_AlphaTest.x), floor(current.a * 255.0 + 0.5), dp_AlphaTest.y))
    discard;
  // Fog without a factor of the vertex stage's (mode 4) has none here.
  if (dp_Fog.x >= )" + N(FogMode::Exp) + R"(.0 && dp_Fog.x <= )" + N(FogMode::Linear) + R"(.0) current.rgb = mix(dp_FogColor.rgb, current.rgb, FogFactor(dp_Fog, 1.0));
  o_Color = current;
}
)";
}

}  // namespace gfx
