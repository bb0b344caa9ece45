// "pixpart", "pixsim" and "shade" on the recording device.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "effects/effect_pix_particles.h"
#include "effects/effect_pix_sim.h"
#include "effects_test_support.h"
#include "platform/fx/effect_compiler.h"
#include "platform/fx/effect_source.h"
#include "platform/gfx/recording_device.h"

namespace {

using fxtests::Probe;

// Byte offset of a vertex-stage global of a technique's pass 0 in its uniform block, from
// the same compiler the effect uses.
uint32_t VertexUniformOffset(const std::string& file, const std::string& technique, const std::string& name) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  fx::EffectSource source;
  std::string errors;
  EXPECT_TRUE(fx::ParseEffect(ss.str(), file, &source, &errors)) << errors;
  fx::Compiler compiler(source);
  for (const fx::TechniqueDecl& t : source.techniques) {
    if (t.name != technique) continue;
    fx::CompiledProgram program;
    EXPECT_TRUE(compiler.CompilePass(t.passes.at(0), &program, &errors)) << errors;
    for (const fx::UniformField& field : program.vertexUniforms.fields)
      if (field.name == name) return field.offset;
  }
  ADD_FAILURE() << name << " not in the vertex globals of " << technique;
  return 0;
}

// The renderer is 4096 pixels wide, so one input_lines row is one batch.
class PixRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtests::QuietEnvironment(&warnings);
    os::ThrowOnFatal();
    renderer = &r;
    InstallMeshSupport(r);
    r.OnResetDevice(nullptr);
    ASSERT_NE(r.plane, nullptr);
    sceneCamera.eye = {0, 0, -10};
    sceneCamera.lookAt = {0, 0, 0};
    sceneCamera.up = {0, 1, 0};
    sceneCamera.fov = 0.25f;
  }
  void TearDown() override {
    os::SetDebugSink({});
    GBufferPass::DestroyInstance();
    UnloadMeshes();
    renderer = nullptr;
    fxtests::RestoreEnvironment();
  }
  // One pixpart child with every required text; `extra` adds or overrides fields.
  static std::string Particles(const std::string& extra, const std::string& input = "part_pos",
                               const std::string& attrs = "") {
    return "<pixpart" + attrs + "><image>images/particle.png</image><height></height><input>" + input +
           "</input><input_vel>part_vel</input_vel><input_col>part_col</input_col>" + extra + "</pixpart>";
  }
  TextureEntry* State(const std::string& name, int w = 4096, int h = 8) {
    return r.CreateRenderTarget(w, h, name, false, gfx::Format::A32B32G32R32F);
  }
  std::vector<std::string> Draws() const { return dev.CallsStartingWith("DrawPrimitive("); }

  gfx::RecordingDevice dev;
  fxtests::InSampleDir dir;
  Renderer r{4096, 64, 16.0f / 9.0f, &dev, true};
  std::vector<std::string> warnings;
};

}  // namespace

TEST_F(PixRecording, QuadBufferHoldsTheCornersAndIndexOfEveryQuad) {
  Probe<EffectPixParticles> p;
  p.Use("<fx type=\"pixpart\"></fx>", {});
  dev.ClearCalls();
  p.Load();
  ASSERT_EQ(dev.CallsStartingWith("CreateVertexBuffer").size(), 1u);
  EXPECT_EQ(dev.CallsStartingWith("CreateVertexBuffer")[0].rfind("CreateVertexBuffer(294912, 0, pool 0)", 0), 0u);
  const gfx::VertexBufferHandle vb = EffectPixParticles::QuadBuffer();
  ASSERT_TRUE(vb);
  void* bits = nullptr;
  ASSERT_EQ(dev.LockVertexBuffer(vb, 0, EffectPixParticles::kQuadBufferBytes, &bits, 0), gfx::kOk);
  const float* f = static_cast<const float*>(bits);
  const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  for (int quad : {0, 1, 4095}) {
    SCOPED_TRACE(quad);
    for (int v = 0; v < 6; ++v) {
      const float* x = f + (quad * 6 + v) * 3;
      EXPECT_EQ(x[0], corners[v][0]) << v;
      EXPECT_EQ(x[1], corners[v][1]) << v;
      EXPECT_EQ(x[2], static_cast<float>(quad)) << v;
    }
  }
  dev.UnlockVertexBuffer(vb);
  // A second particle effect makes the buffer the program draws from from then on.
  Probe<EffectPixParticles> q;
  q.Use("<fx type=\"pixpart\"></fx>", {});
  q.Load();
  EXPECT_NE(EffectPixParticles::QuadBuffer(), vb);
}

TEST_F(PixRecording, InputLinesDrawBatchesOf4096FromTheFirstRow) {
  State("part_pos");
  const uint32_t offsetField =
      VertexUniformOffset("shaders/pix_particle.h", "Render", "g_particleIndexOffset");
  struct Case {
    const char* what;
    const char* lines;
    std::vector<float> offsets;       // g_particleIndexOffset of each draw
    std::vector<uint32_t> triangles;  // primitives of each draw
  } cases[] = {
      {"three rows from row 2", "3, 2", {8192, 12288, 16384}, {8192, 8192, 8192}},
      {"10000 particles", "2.44140625, 0", {0, 4096, 8192}, {8192, 8192, 3616}},
      {"one particle from half a row", "0.000244140625, 0.5", {2048}, {2}},
      {"part of a row is cut to whole particles", "0.0005, 1", {4096}, {4}},
      {"no rows", "0, 3", {}, {}},
      {"a negative count", "-0.5, 0", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe<EffectPixParticles> p;
    p.Use(std::string("<fx type=\"pixpart\">") + Particles(std::string("<input_lines>") + c.lines + "</input_lines>") +
          "</fx>");
    p.Load();
    const std::string vb = "v" + std::to_string(EffectPixParticles::QuadBuffer().id);
    dev.ClearCalls();
    // The vertex globals of each draw are the block uploaded last before it.
    std::vector<float> offsets;
    p.Render();
    const std::vector<std::string>& calls = dev.Calls();
    ASSERT_EQ(Draws().size(), c.triangles.size());
    size_t draw = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind("DrawPrimitive(", 0) != 0) continue;
      EXPECT_EQ(calls[i], "DrawPrimitive(4, 0, " + std::to_string(c.triangles[draw]) + ")");
      EXPECT_EQ(calls[i - 1], "SetStreamSource(0, " + vb + ", 0, 12)");
      ++draw;
    }
    // Each batch commits its own offset: one vertex upload per draw after the one of Begin.
    EXPECT_EQ(dev.CallsStartingWith("SetUniformBlock(0").size(), 1 + c.offsets.size());
    if (!c.offsets.empty()) {
      float last = -1;
      std::memcpy(&last, dev.UniformBlock(0).data() + offsetField, 4);
      EXPECT_EQ(last, c.offsets.back());
      EXPECT_EQ(dev.CallsStartingWith("SetFVF(0x00000002)").size(), 1u);
    }
  }
}

TEST_F(PixRecording, EveryBatchGetsItsOwnIndexOffset) {
  // The offsets of a three-batch draw, one batch per frame: rows 2, 3 and 4 of the same
  // child as the single draw sees them.
  State("part_pos");
  const uint32_t offsetField =
      VertexUniformOffset("shaders/pix_particle.h", "Render", "g_particleIndexOffset");
  for (int row : {2, 3, 4}) {
    Probe<EffectPixParticles> p;
    p.Use("<fx type=\"pixpart\">" + Particles("<input_lines>1, " + std::to_string(row) + "</input_lines>") + "</fx>");
    p.Load();
    p.Render();
    float offset = -1;
    std::memcpy(&offset, dev.UniformBlock(0).data() + offsetField, 4);
    EXPECT_EQ(offset, row * 4096.0f) << row;
  }
}

TEST_F(PixRecording, HiddenChildrenAndInputsNamingNothingDrawNothing) {
  State("part_pos");
  std::vector<std::string> debug;
  os::SetDebugSink([&](std::string_view line) { debug.emplace_back(line); });
  struct Case {
    const char* what;
    std::string children;
    size_t draws;
    size_t debugLines;
  } cases[] = {
      {"one visible child", Particles("<input_lines>1, 0</input_lines>"), 1, 0},
      {"hidden", Particles("<input_lines>1, 0</input_lines>", "part_pos", " hide=\"1\""), 0, 0},
      {"hidden between two visible",
       Particles("<input_lines>1, 0</input_lines>") +
           Particles("<input_lines>1, 0</input_lines>", "part_pos", " hide=\"1\"") +
           Particles("<input_lines>1, 0</input_lines>"),
       2, 0},
      {"an input naming no target and no file", Particles("<input_lines>1, 0</input_lines>", "no_such_state"), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    debug.clear();
    Probe<EffectPixParticles> p;
    p.Use("<fx type=\"pixpart\">" + c.children + "</fx>");
    p.Load();
    dev.ClearCalls();
    p.Render();
    p.Render();  // the second frame reports nothing again
    EXPECT_EQ(Draws().size(), 2 * c.draws);
    size_t named = 0;
    for (const std::string& line : debug) named += line.find("\"no_such_state\"") != std::string::npos;
    EXPECT_EQ(named, c.debugLines);
  }
  // Nothing was made under the name that was not found.
  EXPECT_EQ(r.FindTexture("no_such_state"), nullptr);
  EXPECT_TRUE(warnings.empty());
}

TEST_F(PixRecording, ForwardBlendsOverTheTargetsAndDeferredWritesTheGBuffer) {
  TextureEntry* pos = State("part_pos");
  TextureEntry* vel = State("part_vel");
  TextureEntry* col = State("part_col");
  GBufferPass* g = GBufferPass::Instance();
  const std::string child = Particles(
      "<input_lines>1, 0</input_lines><color>1, 0.5, 0.25, 1</color><size>0.2</size><aspect>2, 1, 0, 0</aspect>"
      "<depth_clip_mul>3</depth_clip_mul><def_height>0.1</def_height><def_bumpness>2</def_bumpness>"
      "<diffuse>0.7</diffuse><specular>0.3</specular><ambience>0.4</ambience>");
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "forward");
    Probe<EffectPixParticles> p;
    p.Use(std::string("<fx type=\"pixpart\"><deferred>") + (deferred ? "1" : "0") + "</deferred>" + child + "</fx>",
          {});
    p.Load();
    Shader& s = *p.GetShader();
    ASSERT_NE(s.effect, nullptr);
    dev.ClearCalls();
    p.Render();
    ASSERT_EQ(Draws().size(), 1u);
    const auto targets = dev.CallsStartingWith("SetRenderTarget(");
    if (deferred) {
      // The four G-buffer targets are bound for the draw and unbound after it.
      for (int i = 0; i < 4; ++i) {
        TextureEntry* t[] = {g->depthTarget, g->normalTarget, g->diffuseTarget, g->ambSpecTarget};
        const std::string bind = "SetRenderTarget(" + std::to_string(i) + ", " + dev.Name(t[i]->texture) + ")";
        EXPECT_NE(std::find(targets.begin(), targets.end(), bind), targets.end()) << bind;
      }
      EXPECT_EQ(dev.GetRenderTarget(1), gfx::SurfaceHandle{});
      EXPECT_EQ(dev.CallsStartingWith("Clear(").size(), 0u);  // clearFlags 0: nothing cleared
    } else {
      EXPECT_TRUE(targets.empty());
    }
    // States in force at the draw: find the last value set before it.
    const std::vector<std::string>& calls = dev.Calls();
    auto lastBefore = [&](const std::string& prefix) {
      std::string found;
      for (const std::string& line : calls) {
        if (line.rfind("DrawPrimitive(", 0) == 0) break;
        if (line.rfind(prefix, 0) == 0) found = line;
      }
      return found;
    };
    EXPECT_EQ(lastBefore("SetRenderState(AlphaBlendEnable"),
              std::string("SetRenderState(AlphaBlendEnable, ") + (deferred ? "0)" : "1)"));
    EXPECT_EQ(lastBefore("SetRenderState(ZWriteEnable"),
              std::string("SetRenderState(ZWriteEnable, ") + (deferred ? "1)" : "0)"));
    if (!deferred) {
      EXPECT_EQ(lastBefore("SetRenderState(SrcBlend"), "SetRenderState(SrcBlend, 5)");
      EXPECT_EQ(lastBefore("SetRenderState(DestBlend"), "SetRenderState(DestBlend, 6)");
    }
    // The particle textures are on their samplers' stages for the draw; the sprite serves
    // as height image when `height` is empty; forward draws read the G-buffer depth.
    TextureEntry* sprite = r.FindTexture("images/particle.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(lastBefore("SetTexture(0,"), "SetTexture(0, " + dev.Name(sprite->texture) + ")");
    EXPECT_EQ(lastBefore("SetTexture(2,"), "SetTexture(2, " + dev.Name(pos->texture) + ")");
    EXPECT_EQ(lastBefore("SetTexture(3,"), "SetTexture(3, " + dev.Name(vel->texture) + ")");
    EXPECT_EQ(lastBefore("SetTexture(4,"), "SetTexture(4, " + dev.Name(col->texture) + ")");
    if (deferred) {
      EXPECT_EQ(lastBefore("SetTexture(1,"), "SetTexture(1, " + dev.Name(sprite->texture) + ")");
      EXPECT_EQ(lastBefore("SetTexture(5,"), "");
    } else {
      EXPECT_EQ(lastBefore("SetTexture(5,"), "SetTexture(5, " + dev.Name(g->depthTarget->texture) + ")");
    }
    auto scalar = [&](const char* name) {
      float v[4] = {};
      EXPECT_TRUE(s.effect->GetValue(name, v, sizeof v[0])) << name;
      return v[0];
    };
    math::Vector4 colour, aspect, size;
    EXPECT_TRUE(s.effect->GetValue("g_color", &colour.x, sizeof colour));
    EXPECT_TRUE(s.effect->GetValue("g_aspect", &aspect.x, sizeof aspect));
    EXPECT_TRUE(s.effect->GetValue("g_texPartSize", &size.x, sizeof size));
    EXPECT_EQ(colour.y, 0.5f);
    EXPECT_EQ(aspect.x, 2.0f);
    EXPECT_EQ(size.x, 4096.0f);
    EXPECT_EQ(size.y, 8.0f);
    EXPECT_EQ(scalar("g_size"), 0.2f);
    EXPECT_EQ(scalar("g_depthClipMul"), 3.0f);
    EXPECT_EQ(scalar("g_diffuse"), 0.7f);
    EXPECT_EQ(scalar("g_specular"), 0.3f);
    EXPECT_EQ(scalar("g_ambience"), 0.4f);
    EXPECT_EQ(scalar("g_windowWidth"), 4096.0f);
    // Height and bumpiness are G-buffer parameters: the forward draw leaves the defaults.
    EXPECT_EQ(scalar("g_defHeight"), deferred ? 0.1f : 0.0f);
    EXPECT_EQ(scalar("g_defBumpness"), deferred ? 2.0f : 0.0f);
    // Billboards: the projection matrix reaches the shader only for the G-buffer draw.
    math::Matrix proj;
    EXPECT_TRUE(s.effect->GetValue("g_mProj", proj.data(), sizeof proj));
    EXPECT_EQ(proj == sceneCamera.ProjectionMatrix(r.projectionAspect), deferred);
    EXPECT_TRUE(math::MatrixIsIdentity(dev.GetTransform(gfx::TransformType::World)));
  }
}
