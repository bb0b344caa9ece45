// The effect-file front end and the compiler driver, without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include "platform/fx/asm_shader.h"
#include "platform/fx/effect_compiler.h"
#include "platform/fx/effect_source.h"
#include "platform/fx/effect_states.h"
#include "platform/fx/program_cache.h"
#include "platform/os/debug.h"

namespace {

// Line (from 1) of the first occurrence of `needle`.
int LineOf(const std::string& text, const std::string& needle) {
  // Gives -1 when the text is absent. In the comparisons below the needle does occur in kEffect,
  // so a line missing from the output cannot match by accident.
  size_t p = text.find(needle);
  if (p == std::string::npos) return -1;
  // Counts the newlines before the match: a match on the first line has none before it and gives
  // 1.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(p), '\n'));
}

const char* kEffect = R"(float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
float4 g_color < string UIName = "tint"; > = float4(1, 0.5, -0.25, 2.0 / 8);
bool g_flag = true, g_other;
static const float kScale = 2.0;
texture g_tDiffuse < string name = "a.png"; >;
sampler cubeSampler;
sampler diffuseSampler = sampler_state
{
    Texture = <g_tDiffuse>;
    MinFilter = Linear;
    AddressU = Clamp;
};
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_mWorldViewProjection); }
float4 PS(float3 t : TEXCOORD0, uniform bool useCube) : COLOR0
{
    return useCube ? texCUBE(cubeSampler, t) : tex2D(diffuseSampler, t.xy) * g_color * kScale;
}
technique RenderA < string note = "x"; >
{
    pass P0
    {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS(true);
        AlphaBlendEnable = TRUE;
        SrcBlend = SrcAlpha;
        ColorWriteEnable = RED | GREEN;
        MinFilter[2] = Point;
    }
}
)";

TEST(EffectSource, ParsesTheEffectLevel) {
  fx::EffectSource src;
  std::string error;
  ASSERT_TRUE(fx::ParseEffect(kEffect, "a.fx", &src, &error)) << error;

  // The four are the matrix, g_color, g_flag and g_other. Textures and samplers are not counted
  // among them.
  ASSERT_EQ(src.parameters.size(), 4u);  // the static constant is not a parameter
  EXPECT_EQ(src.parameters[1].name, "g_color");
  // Initialisers are evaluated, not kept as text: 2.0 / 8 is stored as 0.25, and the true of
  // g_flag below as 1.
  EXPECT_EQ(src.parameters[1].initialValues, (std::vector<double>{1, 0.5, -0.25, 0.25}));
  EXPECT_EQ(src.parameters[2].initialValues, (std::vector<double>{1}));
  // Shares one declaration with g_flag but must still get an entry of its own.
  EXPECT_EQ(src.parameters[3].name, "g_other");

  ASSERT_EQ(src.samplers.size(), 2u);
  EXPECT_EQ(src.samplers[0].type, "samplerCUBE") << "plain sampler typed by texCUBE";
  EXPECT_EQ(src.samplers[1].type, "sampler2D");
  EXPECT_EQ(src.samplers[1].texture, "g_tDiffuse");
  // MinFilter and AddressU. The Texture line is held in the texture field and does not count as a
  // state.
  EXPECT_EQ(src.samplers[1].states.size(), 2u);

  ASSERT_EQ(src.techniques.size(), 1u);
  const fx::PassDecl& pass = src.techniques[0].passes[0];
  EXPECT_EQ(pass.vertexShader.entry, "VS");
  EXPECT_EQ(pass.pixelShader.profile, "ps_3_0");
  EXPECT_EQ(pass.pixelShader.args, (std::vector<std::string>{"true"}));
  // The two shader assignments are held in their own bindings, which leaves four states out of six
  // lines in the pass.
  ASSERT_EQ(pass.states.size(), 4u);
  EXPECT_EQ(pass.states[0].loc.line, LineOf(kEffect, "AlphaBlendEnable"));

  // Effect-only syntax is gone, every line stays where it was.
  for (const char* gone : {"technique", "sampler_state", "UIName", "texture g_tDiffuse", "= float4(1"})
    EXPECT_EQ(src.hlsl.find(gone), std::string::npos) << gone;
  // PS follows the sampler_state block, so this fails if removing the block also removes its line
  // breaks.
  EXPECT_EQ(LineOf(src.hlsl, "float4 PS("), LineOf(kEffect, "float4 PS("));
  EXPECT_EQ(LineOf(src.hlsl, "sampler2D diffuseSampler;"), LineOf(kEffect, "sampler diffuseSampler"));
}

TEST(EffectSource, StateValuesBecomeDeviceValues) {
  fx::EffectSource src;
  std::string error;
  ASSERT_TRUE(fx::ParseEffect(kEffect, "a.fx", &src, &error)) << error;
  const auto& states = src.techniques[0].passes[0].states;
  // In the order of the pass. RED is bit 1 and GREEN is bit 2, so the mask joined with | is 3.
  const uint32_t expected[] = {1, 5, 3, 1};  // TRUE, SrcAlpha, RED|GREEN, Point
  for (size_t i = 0; i < states.size(); ++i) {
    fx::ResolvedState rs;
    ASSERT_TRUE(fx::ResolveState(states[i], false, &rs)) << states[i].name;
    uint32_t v = 0;
    ASSERT_TRUE(fx::EvaluateState(rs, nullptr, &v)) << states[i].name;
    EXPECT_EQ(v, expected[i]) << states[i].name;
  }
  // A default of 0 could not be told from sampler stage 0, so "no stage" is -1.
  EXPECT_EQ(fx::ResolvedState().stage, -1);
}

TEST(EffectSource, ErrorsNameFileAndLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"float4 PS() : COLOR { return 1; }\ntechnique T {\n  pass P0 {\n    PixelShader = compile ps_3_0 PS()\n  }\n}\n", 5},
      {"technique T {\n  pas P0 { }\n}\n", 2},
      {"technique T { pass P0 { VertexShader = asm { mov oPos, v0 }; } }\n", 1},
      {"#line 40 \"inc.h\"\ntechnique T { pass P0 { ZEnable = ; ZWriteEnable } }\n", 40},
  };
  for (const Case& c : cases) {
    fx::EffectSource src;
    std::string error;
    EXPECT_FALSE(fx::ParseEffect(c.text, "bad.fx", &src, &error)) << c.text;
    std::string file = c.line == 40 ? "inc.h" : "bad.fx";
    // rfind with position 0 can match at the start alone, so this tests that the message begins
    // with file, line and "error".
    EXPECT_EQ(error.rfind(file + "(" + std::to_string(c.line) + "): error: ", 0), 0u) << error;
  }
}

TEST(EffectCompiler, ReflectsInputsUniformsAndSamplers) {
  std::string errors;
  auto fx = fx::BuildEffect(kEffect, "a.fx", &errors);
  ASSERT_NE(fx, nullptr) << errors;
  ASSERT_EQ(fx->techniques[0].passes[0].variants.size(), 1u);
  const fx::PassVariant& pass = fx->techniques[0].passes[0].variants[0];
  // The vertex shader takes a single input, so one entry is expected, matched to vertex data by
  // its usage and not by the parameter's name.
  ASSERT_EQ(pass.program.inputs.size(), 1u);
  EXPECT_EQ(pass.program.inputs[0].usage, "POSITION");
  // Units by declaration order; only the sampler_state one is fed from a texture parameter.
  ASSERT_EQ(pass.units.size(), 2u);
  EXPECT_EQ(pass.units[0].unit, 0);
  // cubeSampler names no texture in the file, so no texture parameter feeds its unit and the slot
  // is -1.
  EXPECT_EQ(pass.units[0].textureSlot, -1);
  // PS(true) takes the texCUBE branch, yet diffuseSampler still has its unit: the branch chosen by
  // the literal does not drop the other sampler.
  EXPECT_EQ(pass.units[1].unit, 1);
  EXPECT_EQ(pass.units[1].textureSlot, fx->textureIndex.at("g_tDiffuse"));
  EXPECT_EQ(pass.units[1].states.size(), 2u);
  EXPECT_NE(fx->paramIndex.count("g_mWorldViewProjection"), 0u);
  const fx::ParamInfo& m = fx->params[fx->paramIndex.at("g_mWorldViewProjection")];
  EXPECT_EQ(m.type.rows, 4);
  // Words are numbered row by row, so row 3, column 0 is word 12. Packed by columns it lies 3 * 4
  // = 12 bytes in; packed by rows it would lie at byte 48.
  EXPECT_EQ(m.type.cols, 4);
  // Column-major packing: element (row 3, column 0), the x translation, sits in column 0.
  EXPECT_EQ(m.type.OffsetOfWord(3 * 4 + 0), 3u * 4u);
  EXPECT_NE(pass.program.vertexGlsl.find("uniform vec2 dp_PixelOffset;"), std::string::npos);
  // The hardware divides by w after the vertex shader. Multiplying the offset by w first cancels
  // that, so the shift on screen is the same at every depth.
  EXPECT_NE(pass.program.vertexGlsl.find("gl_Position.xy += dp_PixelOffset * gl_Position.w;"), std::string::npos);
}

TEST(EffectCompiler, HlslErrorsNameTheOriginalLine) {
  std::ifstream f(std::string(DP_TEST_DATA) + "/fx/syntax_error.fx");
  std::stringstream ss;
  ss << f.rdbuf();
  fx::ProgramCache cache;
  std::string errors;
  // The name given here is not the path the text was read from, and the message must use the given
  // name.
  EXPECT_EQ(cache.GetEffect(ss.str(), "shaders/syntax_error.fx", &errors), nullptr);
  EXPECT_EQ(errors.rfind("shaders/syntax_error.fx(7): error: ", 0), 0u) << errors;
  // Literal-argument wrappers and includes keep the mapping too.
  errors.clear();
  const char* inc = "float4 PS(uniform float k) : COLOR0 { return k + undefinedThing; }\n"
                    "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                    "technique T { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(1); } }\n";
  EXPECT_EQ(cache.GetEffect(inc, "b.fx", &errors), nullptr);
  EXPECT_EQ(errors.rfind("b.fx(1): error: ", 0), 0u) << errors;
}

}  // namespace

namespace {

// Pass states this device does not model are named once per file and state; states that
// cannot change a picture here (lighting is always off) and Sampler[n] are taken quietly.
TEST(EffectStates, UnsupportedPassStatesAreNamedOncePerFileAndState) {
  const char* text = R"(sampler S;
float4 PS() : COLOR { return 1; }
technique T
{
    pass A { PointSize = 2.0; PointScaleEnable = true; DitherEnable = true; Sampler[0] = (S);
             PixelShader = compile ps_2_0 PS(); }
    pass B { PointSize = 3.0; TweenFactor = 0.5; ShadeMode = Gouraud; PixelShader = compile ps_2_0 PS(); }
}
)";
  std::vector<std::string> warnings;
  // Warnings are given once, so what was already reported in this process has to be forgotten
  // before counting.
  os::ResetWarnings();
  os::SetWarningSink([&](std::string_view line) { warnings.emplace_back(line); });
  std::string errors;
  auto fx = fx::BuildEffect(text, "states.fx", &errors);
  // The sink refers to the local vector, so it is removed before the ASSERT below can leave the
  // function.
  os::SetWarningSink(nullptr);
  ASSERT_NE(fx, nullptr) << errors;
  // PointSize appears in both passes but is named once, at its first line. DitherEnable, ShadeMode
  // and Sampler[0] must not appear, which the exact count below enforces.
  std::vector<std::string> expected = {
      "states.fx: pass state 'PointSize' is not supported and is ignored (line 5)",
      "states.fx: pass state 'PointScaleEnable' is not supported and is ignored (line 5)",
      "states.fx: pass state 'TweenFactor' is not supported and is ignored (line 7)",
  };
  ASSERT_EQ(warnings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(warnings[i].rfind(expected[i], 0), 0u) << warnings[i];
}

}  // namespace

namespace {

// The cache hands back the compiled effect for a file seen before, unless an included file
// or the host's macros changed.
TEST(ProgramCache, IncludesAndDefinesDecideWhatIsReused) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("dp_fx_cache_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before the next GetEffect reads it.
  auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  write(dir / "inc.h", "#define VALUE 0.25\n");
  // No file is written under this name. The text is passed in directly, and the path serves to
  // find inc.h beside it.
  const std::string main = (dir / "main.fx").string();
  const std::string text =
      "#include \"inc.h\"\nfloat4 PS() : COLOR { return VALUE * SCALE; }\n"
      "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
  fx::ProgramCache cache;
  std::string errors;
  auto a = cache.GetEffect(text, main, &errors, {{"SCALE", "1"}});
  ASSERT_NE(a, nullptr) << errors;
  // The same pointer comes back and the count stays at 1, so the second request was answered
  // without compiling.
  EXPECT_EQ(cache.GetEffect(text, main, &errors, {{"SCALE", "1"}}), a);
  EXPECT_EQ(cache.compiles, 1);
  auto b = cache.GetEffect(text, main, &errors, {{"SCALE", "2"}});
  EXPECT_NE(b, a) << "other macros, other effect";
  // The main text and the macros below are the same as for the first request, so the changed
  // include is the one thing that can force a new compile.
  write(dir / "inc.h", "#define VALUE 0.5\n");
  auto c = cache.GetEffect(text, main, &errors, {{"SCALE", "1"}});
  ASSERT_NE(c, nullptr) << errors;
  EXPECT_NE(c, a) << "an edited include recompiles";
  // One compile each for the first request, the other macro value and the edited include; the
  // repeated request added none.
  EXPECT_EQ(cache.compiles, 3);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Assembly without a translation is refused with the instruction and its file line;
// what translates passes.
TEST(AsmShader, UntranslatableInstructionsAreNamedOnTheirLine) {
  struct Case {
    // Starts with the shader version, whose first letter decides below whether the block becomes
    // the vertex or the pixel shader.
    const char* body;
    const char* message;  // "" when it translates
    int line;             // file line of the message (the block's first line is line 3)
  } cases[] = {
      {"ps_1_1\ntex t0\nmul r0, t0, v0", "", 0},
      {"ps_1_1 tex t0 mov r0, t0", "", 0},  // one line, as after preprocessing
      {"vs_1_1\ndcl_position v0\nmov r0, v0\nmov oPos, r0", "", 0},
      {"vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 2]", "", 0},
      {"ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1", "", 0},
      {"ps_3_0\ndefi i0, 2, 0, 1, 0\nloop aL, i0\nendloop\nmov oC0, c[aL]", "", 0},
      {"ps_2_0\ntexbem r0, t0", "'texbem'", 4},
      {"ps_3_0\n(p0) texkill r0", "predicated 'texkill'", 4},
      {"ps_3_0\ndef c0, 1, 0, 0, 0\nsetp_gt p0, c0, c0\n(!p0.x) mov oC0, c0\nbreakp p0.x", "breakp outside rep or loop", 7},
      {"ps_3_0\nrep i0\nmov oC0, c0", "'rep' is not closed", 5},
      {"ps_2_0\nbreak", "break outside rep or loop", 4},
      {"ps_2_0\nmov oC0, q7", "unknown register 'q7'", 4},
      {"vs_4_0\nmov o0, v0", "shader version 'vs_4_0'", 3},
      {"ps_1_1\nmov r0, v0_zz", "source modifier '_zz'", 4},
  };
  for (const Case& c : cases) {
    std::string text = std::string("technique T { pass P {\nPixelShader = asm {\n") + c.body + "\n}; } }\n";
    if (c.body[0] == 'v') text = std::string("technique T { pass P {\nVertexShader = asm {\n") + c.body + "\n}; } }\n";
    fx::EffectSource src;
    std::string error;
    // Parsing must succeed for the refused bodies too: the effect parser takes the block as it is,
    // and CheckAsm judges the instructions.
    ASSERT_TRUE(fx::ParseEffect(text, "asm.fx", &src, &error)) << error;
    const fx::PassDecl& pass = src.techniques[0].passes[0];
    const fx::ShaderBinding& b = c.body[0] == 'v' ? pass.vertexShader : pass.pixelShader;
    std::string why;
    bool ok = fx::CheckAsm(b, &why);
    // An empty message marks a body that must translate; the checks on the error text below do not
    // apply to it.
    if (!*c.message) {
      EXPECT_TRUE(ok) << c.body << ": " << why;
      continue;
    }
    EXPECT_FALSE(ok) << c.body;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.body << ": " << why;
    EXPECT_EQ(why.rfind("asm.fx(" + std::to_string(c.line) + "): error: ", 0), 0u) << c.body << ": " << why;
  }
}

}  // namespace
