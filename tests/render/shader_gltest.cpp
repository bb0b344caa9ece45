// Shader: loading effect files, the two error boxes, and the full-screen pass rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "../platform/fx/gl_fixture.h"
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>

#include "data/loaded_files.h"
#include "layout/config_store.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "platform/os/read_file.h"
#include "render/fullscreen_pass.h"
#include "render/render_targets.h"
#include "render/renderer.h"
#include "render/shader.h"

namespace {

using fxtest::Device;

// Drives Shader on a real GL device and judges it by the text its error box writes to standard
// error, by whether effect is null, and by pixels read back from small render targets. The fixture
// wraps the shared fxtest device in a Renderer and publishes it through the global renderer, so a
// Shader has a device to compile for. Tests that draw bind a target, clear it, call
// BeginFullScreenPass and FinishFullScreenPass, then read one pixel. The keep-last-good switch,
// the warning sink and the config store outlive a test, so the tests that change them set them
// again before they end.
class ShaderGl : public ::testing::Test {
 protected:
  void SetUp() override {
    // With boxes off the message goes to standard error, where LoadCapturing picks it up.
    os::SetBoxesEnabled(false);
    SetLoadLogPath(::testing::TempDir() + "shader_loadlog.txt");
    // Shaders compile for the renderer's device.
    owner_ = std::make_unique<Renderer>(64, 64, 1.0f, &Device(), true);
    // The global only borrows the Renderer; owner_ keeps it alive for the length of the test.
    renderer = owner_.get();
    fxtest::ResetStates();
  }
  // The global is cleared before the Renderer is destroyed, so it never points at a dead object.
  void TearDown() override {
    renderer = nullptr;
    owner_.reset();
  }
  std::unique_ptr<Renderer> owner_;
  // Loads and returns what the error box wrote to standard error.
  std::string LoadCapturing(Shader& s, const std::string& path) {
    ::testing::internal::CaptureStderr();
    // Load returns true even for a missing or broken file. Failure shows in a null effect and in
    // the captured text, so callers check those and not the return value.
    EXPECT_TRUE(s.Load(path));
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(ShaderGl, FailedLoadsShowTheTwoMessages) {
  const std::string data = DP_TEST_DATA;
  // There, but over the size of any shader (sparse: no disk space): the size is said.
  const std::string big = ::testing::TempDir() + "shader_too_large_" + std::to_string(getpid()) + ".fx";
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(os::kTextFileLimit));
    out << '\n';
  }
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {data + "/fx/no_such_file.fx", "Shader error!: Error:\n error buffer empty, HRESULT -2147024894 !!\n"},
      {data + "/fx/syntax_error.fx", "Shader error!: Error:\nShader error in file \"" + data +
                                         "/fx/syntax_error.fx\"\n\n" + data + "/fx/syntax_error.fx(7): error: "},
      {big, "Shader error!: Error:\nShader error in file \"" + big + "\"\n\n" + big + ": error: not read: " +
                std::to_string(os::kTextFileLimit + 1) + " bytes (64.0 MiB), more than the limit of "},
  };
  for (const Case& c : cases) {
    Shader s;
    std::string out = LoadCapturing(s, c.path);
    EXPECT_EQ(out.rfind(c.expected, 0), 0u) << out;
    EXPECT_EQ(s.effect, nullptr);
  }
  std::filesystem::remove(big);
  // The compiler's whole message: its terse parse error, the column it gives on a line of
  // its own, and the author's line as written.
  Shader s;
  const std::string out = LoadCapturing(s, data + "/fx/syntax_error.fx");
  EXPECT_NE(out.find("(7): error at column "), std::string::npos) << out;
  EXPECT_NE(out.find("\n        return float4(1, 0, 0, 1) +* 2;\n"), std::string::npos) << out;
}

// A file cut short before its techniques compiles, but nothing can draw with it: the
// shader box names it, as for a compile error. A technique name the file lacks keeps
// the current technique (the pass still runs) and is warned about once, naming both.
TEST_F(ShaderGl, AFileWithoutTechniquesIsAShaderErrorAndAMissingTechniqueIsNamed) {
  const std::string path = ::testing::TempDir() + "shader_no_technique.fx";
  std::ofstream(path) << "float4 g_color;\nfloat4 PS() : COLOR0 { return g_color; }\n";
  Shader cut;
  std::string out = LoadCapturing(cut, path);
  EXPECT_EQ(out.rfind("Shader error!: Error:\nShader error in file \"" + path + "\"\n\n" + path +
                          ": error: the file defines no technique",
                      0),
            0u)
      << out;
  EXPECT_EQ(cut.effect, nullptr);

  std::vector<std::string> warnings;
  // A warning is given once, so what earlier tests raised is forgotten first; otherwise this one
  // could be held back.
  os::ResetWarnings();
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  Shader s;
  EXPECT_EQ(LoadCapturing(s, std::string(DP_TEST_DATA) + "/fx/basic.fx"), "");
  ASSERT_NE(s.effect, nullptr);
  // Read before the first Begin, as this is the technique that an unknown name must leave in
  // place.
  const std::string known = s.effect->CurrentTechnique();
  // Two passes with the unknown name and one with a valid name must add up to a single warning.
  for (int i = 0; i < 2; ++i) {
    s.Begin("NoSuchTechnique");
    s.End();
  }
  s.Begin(known);
  s.End();
  // The sink holds a reference to the local vector, and a failing ASSERT returns from the test at
  // once, so it is detached before the checks.
  os::SetWarningSink(nullptr);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("basic.fx: no technique \"NoSuchTechnique\"; the pass runs with \"" + known + "\""),
            std::string::npos)
      << warnings[0];
  os::ResetWarnings();
}

// The HLSL compiler library crashes on this file; the crash stays in the compiler's own
// process, the file ends in the "Shader error!" box naming it, and loading goes on.
TEST_F(ShaderGl, CompilerCrashEndsInTheBoxAndLoadingGoesOn) {
  const std::string path = std::string(DP_TEST_DATA) + "/fx/cases/12_compiler_crash.fx";
  Shader crashed;
  std::string out = LoadCapturing(crashed, path);
  EXPECT_EQ(out.rfind("Shader error!: Error:\nShader error in file \"" + path + "\"\n\n" + path + ": error: ", 0), 0u)
      << out;
  // The signal's name in the message tells a compiler process that died from one that reported an
  // ordinary parse error.
  EXPECT_NE(out.find("Segmentation fault"), std::string::npos) << out;
  EXPECT_EQ(crashed.effect, nullptr);
  Shader next;
  EXPECT_EQ(LoadCapturing(next, std::string(DP_TEST_DATA) + "/fx/basic.fx"), "");
  EXPECT_NE(next.effect, nullptr);
}

// With a null effect the whole pass is a no-op: the draw callback is not run, the setters return
// false, and the device keeps the program and blend state it had.
TEST_F(ShaderGl, EmptyShaderDoesNothing) {
  Shader s;
  LoadCapturing(s, "missing.fx");
  const uint32_t blend = Device().GetRenderState(gfx::RenderState::AlphaBlendEnable);
  bool drew = false;
  BeginFullScreenPass(Device(), s, "Blend");
  // The handle is not null, so the false comes from the missing effect and not from the texture.
  EXPECT_FALSE(s.SetTexture("g_tex", gfx::TextureHandle{1}));
  FinishFullScreenPass(s, [&] { drew = true; });
  EXPECT_FALSE(drew);
  EXPECT_FALSE(s.CommitChanges());
  EXPECT_EQ(Device().GetProgram(), gfx::ProgramHandle{});
  EXPECT_EQ(Device().GetRenderState(gfx::RenderState::AlphaBlendEnable), blend);
}

TEST_F(ShaderGl, FullScreenPassDrawsWithIdentityTransforms) {
  Shader s;
  ASSERT_TRUE(s.Load(std::string(DP_TEST_DATA) + "/fx/basic.fx"));
  ASSERT_NE(s.effect, nullptr);
  math::Matrix moved;
  // Element (3, 0) is the x translation. Clip space runs from -1 to 1, so a shift of 5 leaves
  // nothing of the quad visible. It goes into both the effect parameter and the device's view
  // transform, and the pass must replace both.
  moved(3, 0) = 5.0f;  // would push everything off screen
  s.effect->SetMatrix("g_mWorldViewProjection", moved);
  Device().SetTransform(gfx::TransformType::View, moved);

  gfx::TextureHandle target = fxtest::MakeTarget(8, 8);
  Device().SetRenderTarget(0, Device().GetSurfaceLevel(target));
  Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
  s.effect->SetTechnique("Init");
  BeginFullScreenPass(Device(), s, "NoSuchTechnique");  // keeps "Init"
  EXPECT_EQ(Device().GetTransform(gfx::TransformType::View).m[3][0], 0.0f);
  float wvp[16];
  s.effect->GetValue("g_mWorldViewProjection", wvp, sizeof wvp);
  // Index 12 is row 3, column 0 of the sixteen floats (3 * 4 + 0), the same element that was set
  // to 5 above.
  EXPECT_EQ(wvp[12], 0.0f);
  EXPECT_TRUE(s.SetTexture("g_tex", gfx::TextureHandle{}) == false);
  FinishFullScreenPass(s, [] { fxtest::DrawQuad(fxtest::FullScreenQuad()); });
  // A corner pixel shows that the quad reaches the edge of the 8 by 8 target; had the shift
  // survived, the cleared 0 would be read here.
  fxtest::Pixel p = fxtest::At(fxtest::Read(Device().GetSurfaceLevel(target)), 8, 0, 7);
  EXPECT_FLOAT_EQ(p.r, 0.5f);
  EXPECT_FLOAT_EQ(p.g, 0.75f);
  // The back buffer is bound again before the texture goes, so the device is not left rendering to
  // a destroyed surface.
  Device().SetRenderTarget(0, Device().GetBackBuffer());
  Device().DestroyTexture(target);
}

TEST_F(ShaderGl, SetTextureFromAnEntryNeedsATexture) {
  Shader s;
  ASSERT_TRUE(s.Load(std::string(DP_TEST_DATA) + "/fx/basic.fx"));
  gfx::TextureHandle t = fxtest::MakeTarget(2, 2);
  TextureEntry live, lost;
  live.texture = t;  // lost.texture stays null, as after a device reset
  struct Case {
    const char* what;
    const TextureEntry* entry;
    bool expected;
  } cases[] = {{"null entry", nullptr, false}, {"lost texture", &lost, false}, {"live texture", &live, true}};
  // The live entry comes last, so its texture is the one set when the pass below begins.
  for (const Case& c : cases) EXPECT_EQ(s.SetTexture("g_tex", c.entry), c.expected) << c.what;
  // The live one is what the pass binds.
  s.Begin("Tex");
  // Checked between Begin and End, while the pass has its texture bound.
  EXPECT_EQ(Device().GetTexture(0), t);
  s.End();
  Shader empty;
  EXPECT_FALSE(empty.SetTexture("g_tex", &live));
  Device().DestroyTexture(t);
}

TEST_F(ShaderGl, WhileEditingLiveABrokenFileKeepsItsLastGoodProgram) {
  // The process id in the name keeps test runs in parallel from overwriting each other's file.
  const std::string path = ::testing::TempDir() + "dp_live_" + std::to_string(getpid()) + ".fx";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next Load reads it.
  auto write = [&](const std::string& body) { std::ofstream(path, std::ios::binary) << body; };
  // Builds a complete effect whose pixel shader returns one constant, so a single channel tells
  // which version of the file is drawing: "0, 1, 0, 1" is green, "0, 0, 1, 1" blue.
  auto colourFile = [](const char* colour) {
    return std::string("float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                       "float4 PS() : COLOR { return float4(") + colour + "); }\n"
                       "technique Render { pass P { VertexShader = compile vs_3_0 VS(); "
                       "PixelShader = compile ps_3_0 PS(); } }\n";
  };
  gfx::TextureHandle target = fxtest::MakeTarget(4, 4);
  // The target is cleared to 0 first, so a channel at 1 must come from this pass and not from an
  // earlier one.
  auto drawn = [&](Shader& s) {
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    BeginFullScreenPass(Device(), s, "Render");
    FinishFullScreenPass(s, [] { fxtest::DrawQuad(fxtest::FullScreenQuad()); });
    return fxtest::At(fxtest::Read(Device().GetSurfaceLevel(target)), 4, 1, 1);
  };
  // The switch is static: it holds for every Shader, including the ones created further down,
  // until it is turned off.
  Shader::SetKeepLastGoodOnFailure(true);
  write(colourFile("0, 1, 0, 1"));
  Shader s;
  ASSERT_TRUE(s.Load(path));
  EXPECT_FLOAT_EQ(drawn(s).g, 1.0f);
  // The broken file asks for blue, so a green pixel afterwards can come only from the earlier
  // program.
  write(colourFile("0, 0, 1, 1") + "this is not HLSL");
  std::string err = LoadCapturing(s, path);
  EXPECT_NE(err.find("Shader error!"), std::string::npos) << "the error is still shown";
  ASSERT_NE(s.effect, nullptr) << "the last good program keeps drawing";
  EXPECT_FLOAT_EQ(drawn(s).g, 1.0f);
  // A new Shader object (an effect that recreates its Shader on reload) gets it too.
  Shader fresh;
  // This object never loaded a good version itself, so the one it gets must be remembered outside
  // the Shader, for the same path.
  LoadCapturing(fresh, path);
  ASSERT_NE(fresh.effect, nullptr);
  // Fixed again: the new text draws.
  write(colourFile("0, 0, 1, 1"));
  ASSERT_TRUE(s.Load(path));
  EXPECT_FLOAT_EQ(drawn(s).b, 1.0f);
  // Without live editing a broken file leaves the Shader empty, as before.
  Shader::SetKeepLastGoodOnFailure(false);
  // A good blue version of this path was loaded just before, so only the switch decides that the
  // new Shader stays empty.
  write(colourFile("0, 0, 1, 1") + "this is not HLSL");
  Shader plain;
  LoadCapturing(plain, path);
  EXPECT_EQ(plain.effect, nullptr);
  Device().SetRenderTarget(0, Device().GetBackBuffer());
  Device().DestroyTexture(target);
  std::remove(path.c_str());
}

TEST_F(ShaderGl, LiveEditingReloadsTheShadersOfAChangedIncludeInPlace) {
  const std::string dir = ::testing::TempDir() + "dp_live_inc_" + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir + name, std::ios::binary) << body;
  };
  write("colour.h", "static const float4 kColour = float4(0, 1, 0, 1);\n");
  const std::string body =
      "#include \"colour.h\"\n"
      "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
      "float4 PS() : COLOR { return kColour; }\n"
      "technique Render { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n";
  write("a.fx", body);
  write("other.fx", "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                    "float4 PS() : COLOR { return 1; }\n"
                    "technique Render { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n");
  gfx::TextureHandle target = fxtest::MakeTarget(4, 4);
  auto drawn = [&](Shader& s) {
    Device().SetRenderTarget(0, Device().GetSurfaceLevel(target));
    Device().Clear(0, nullptr, gfx::kClearTarget, 0, 1.0f, 0);
    BeginFullScreenPass(Device(), s, "Render");
    FinishFullScreenPass(s, [] { fxtest::DrawQuad(fxtest::FullScreenQuad()); });
    return fxtest::At(fxtest::Read(Device().GetSurfaceLevel(target)), 4, 1, 1);
  };
  Shader::SetKeepLastGoodOnFailure(true);
  auto a = std::make_unique<Shader>();
  Shader other;
  a->Load(dir + "a.fx");
  other.Load(dir + "other.fx");
  EXPECT_EQ(a->SourceFiles(), (std::vector<std::string>{dir + "a.fx", dir + "colour.h"}));
  EXPECT_FLOAT_EQ(drawn(*a).g, 1.0f);

  // The include changes: the Shader that includes it reloads, the other does not.
  write("colour.h", "static const float4 kColour = float4(0, 0, 1, 1);\n");
  ShaderLoadCounts before = Shader::Counts();
  EXPECT_EQ(Shader::ReloadChanged({dir + "colour.h"}), 1);
  EXPECT_EQ(Shader::ReloadSummary(before, Shader::Counts()), "reloaded 1 shader");
  EXPECT_FLOAT_EQ(drawn(*a).b, 1.0f);

  // The include breaks: the main file's last good text would not compile either, so the
  // Shader keeps the program it has.
  write("colour.h", "static const float4 kColour = not hlsl;\n");
  before = Shader::Counts();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Shader::ReloadChanged({dir + "colour.h"}), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("keeps its last good version"), std::string::npos) << err;
  EXPECT_EQ(Shader::ReloadSummary(before, Shader::Counts()), "reloaded 1 shader, 1 kept its last good version");
  ASSERT_NE(a->effect, nullptr);
  EXPECT_FLOAT_EQ(drawn(*a).b, 1.0f);
  // The failed compile still names the include, so mending it reloads again; a second
  // Shader of the same file, answered by the program cache, names it as well.
  EXPECT_EQ(a->SourceFiles(), (std::vector<std::string>{dir + "a.fx", dir + "colour.h"}));
  write("colour.h", "static const float4 kColour = float4(1, 0, 0, 1);\n");
  EXPECT_EQ(Shader::ReloadChanged({dir + "colour.h"}), 1);
  EXPECT_FLOAT_EQ(drawn(*a).r, 1.0f);
  {
    Shader same;
    same.Load(dir + "a.fx");
    EXPECT_EQ(same.SourceFiles(), (std::vector<std::string>{dir + "a.fx", dir + "colour.h"}));
  }

  // A Shader that is gone is not reloaded.
  a.reset();
  EXPECT_EQ(Shader::ReloadChanged({dir + "colour.h"}), 0);
  Shader::SetKeepLastGoodOnFailure(false);
  Device().SetRenderTarget(0, Device().GetBackBuffer());
  Device().DestroyTexture(target);
  std::filesystem::remove_all(dir);
}

TEST_F(ShaderGl, LoadTimeIsLoggedWhenTheLogIsOn) {
  const std::string dir = ::testing::TempDir() + "dp_shader_log_" + std::to_string(getpid()) + "_";
  std::ofstream(dir + "shader_config.xml") << "<config><write_load_log>1</write_load_log></config>";
  configStore.ReadConfig("", dir + "shader_config.xml");
  // The log must open with its header followed at once by this load, so files recorded by earlier
  // tests are dropped first.
  ResetLoadedFiles();
  SetLoadLogPath(dir + "shader_loadlog.txt");
  Shader s;
  const std::string path = std::string(DP_TEST_DATA) + "/fx/basic.fx";
  ASSERT_TRUE(s.Load(path));
  std::ifstream in(dir + "shader_loadlog.txt");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The match stops before the time, which differs from run to run.
  EXPECT_EQ(log.rfind("LOAD TIME LOG\n\nCreateEffectFromFile:" + path + " loaded in ", 0), 0u) << log;
  ResetLoadedFiles();
  // configStore is global, so the setting read above must not stay behind for later tests.
  configStore.ReadConfig("", "/nonexistent/config.xml");
  std::remove((dir + "shader_config.xml").c_str());
  std::remove((dir + "shader_loadlog.txt").c_str());
}

}  // namespace
