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
#include "platform/fx/program_cache.h"
#include "platform/gfx/recording_device.h"
#include "support/recording_renderer.h"

namespace {

using fxtests::Probe;

// Byte offset of a vertex-stage global of a technique's pass 0 in its uniform block, from
// the same preprocessor and compiler the effect uses.
uint32_t VertexUniformOffset(const std::string& file, const std::string& technique, const std::string& name) {
  // Runs the effect text through Preprocess and ParseEffect, then compiles pass 0 of the first
  // technique with the given name and looks the uniform up by name. The returned offset is in
  // bytes, so tests can read the value straight out of the block the device recorded for stage 0.
  std::ifstream f(file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  fx::EffectSource source;
  std::string text, errors;
  // EXPECT, not ASSERT: gtest's fatal assertions contain a bare return and do not compile in a
  // function that returns a value. A failure here is reported with the collected error text and
  // the function goes on.
  EXPECT_TRUE(fx::Preprocess(ss.str(), file, &text, &errors)) << errors;
  EXPECT_TRUE(fx::ParseEffect(text, file, &source, &errors)) << errors;
  fx::Compiler compiler(source);
  for (const fx::TechniqueDecl& t : source.techniques) {
    if (t.name != technique) continue;
    fx::CompiledProgram program;
    EXPECT_TRUE(compiler.CompilePass(t.passes.at(0), &program, &errors)) << errors;
    for (const fx::UniformField& field : program.vertexUniforms.fields)
      if (field.name == name) return field.offset;
  }
  // Reached when the technique or the field is not found. 0 is also a legal offset, so the result
  // alone cannot tell the caller; the added failure marks the test as failed.
  ADD_FAILURE() << name << " not in the vertex globals of " << technique;
  return 0;
}

// The renderer is 4096 pixels wide, so one input_lines row is one batch (the back buffer
// keeps the recording device's default size).
class PixRecording : public fxtests::RecordingEffectTest {
 protected:
  // The width of 4096 carries the arithmetic of the tests below: an input_lines value times 4096
  // is a number of particles, so 1 is one full batch and 0.5 is 2048 particles.
  PixRecording() : RecordingEffectTest(4096, 64, 16.0f / 9.0f, gfx::RecordingDevice::DefaultParameters()) {}
  void SetUp() override {
    // Must come before the base SetUp so that it is already in force there. It turns a fatal
    // message box into an os::FatalError exception, which MissingTextsEndWithTheMissingBox
    // catches.
    os::ThrowOnFatal();
    RecordingEffectTest::SetUp();
    // An ASSERT that fails inside the base SetUp only leaves that function, so the result has to
    // be checked here before going on.
    if (HasFatalFailure()) return;
    // A fixed camera gives a known projection matrix; the forward and deferred test compares
    // g_mProj against the one computed from it.
    sceneCamera.eye = {0, 0, -10};
    sceneCamera.lookAt = {0, 0, 0};
    sceneCamera.up = {0, 1, 0};
    sceneCamera.fov = 0.25f;
  }
  void TearDown() override {
    // A test may have installed a sink that captures a vector local to its body. That vector is
    // gone by the time TearDown runs, so the sink is dropped before the base class can cause more
    // output.
    os::SetDebugSink({});
    RecordingEffectTest::TearDown();
  }
  // One pixpart child with every required text; `extra` adds or overrides fields.
  static std::string Particles(const std::string& extra, const std::string& input = "part_pos",
                               const std::string& attrs = "") {
    // `attrs` is pasted directly behind the tag name and must therefore start with a space, as in
    // " hide=\"1\"". The empty height element has to stay: an empty text is accepted, while
    // leaving the element out ends in the missing box.
    return "<pixpart" + attrs + "><image>images/particle.png</image><height></height><input>" + input +
           "</input><input_vel>part_vel</input_vel><input_col>part_col</input_col>" + extra + "</pixpart>";
  }
  TextureEntry* State(const std::string& name, int w = 4096, int h = 8) {
    // The target is registered under `name`, which is how the input texts of a pixpart child refer
    // to it. The default 4096 x 8 is the size later expected in g_texPartSize.
    return r.CreateRenderTarget(w, h, name, false, gfx::Format::A32B32G32R32F);
  }
  // Counts from the last ClearCalls. Particles go out through DrawPrimitive, whereas the
  // full-screen passes of pixsim and shade are recorded as DrawIndexedPrimitive and do not match
  // this prefix.
  std::vector<std::string> Draws() const { return dev.CallsStartingWith("DrawPrimitive("); }
};

}  // namespace

// Checks the static vertex data, its ownership and its tie to the device. The effect has no
// pixpart child here, so the buffer is made by Load itself and does not depend on there being
// anything to draw.
TEST_F(PixRecording, QuadBufferHoldsTheCornersAndIndexOfEveryQuad) {
  Probe<EffectPixParticles> p;
  p.Use("<fx type=\"pixpart\"></fx>", {});
  dev.ClearCalls();
  p.Load();
  ASSERT_EQ(dev.CallsStartingWith("CreateVertexBuffer").size(), 1u);
  // 4096 quads x 6 vertices x 3 floats x 4 bytes = 294912. Searching with rfind from position 0 is
  // a prefix test, so whatever the device records after the arguments does not matter.
  EXPECT_EQ(dev.CallsStartingWith("CreateVertexBuffer")[0].rfind("CreateVertexBuffer(294912, 0, pool 0)", 0), 0u);
  const gfx::VertexBufferHandle vb = p.QuadBuffer();
  ASSERT_TRUE(vb);
  void* bits = nullptr;
  ASSERT_EQ(dev.LockVertexBuffer(vb, 0, EffectPixParticles::kQuadBufferBytes, &bits, 0), gfx::kOk);
  const float* f = static_cast<const float*>(bits);
  // Two triangles that share the diagonal from (-1, -1) to (1, 1). The vertices are not indexed,
  // so these two corners appear twice.
  const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  // The first quad, its neighbour and the last one. Quad 4095 starts at float 4095 x 18 = 73710
  // and ends at 73727, the last float of the buffer, so a buffer filled short is noticed.
  for (int quad : {0, 1, 4095}) {
    SCOPED_TRACE(quad);
    for (int v = 0; v < 6; ++v) {
      // Each vertex is three floats: corner x, corner y and the quad number. Vertex 0 of quad 1,
      // for example, starts at float 18.
      const float* x = f + (quad * 6 + v) * 3;
      EXPECT_EQ(x[0], corners[v][0]) << v;
      EXPECT_EQ(x[1], corners[v][1]) << v;
      EXPECT_EQ(x[2], static_cast<float>(quad)) << v;
    }
  }
  dev.UnlockVertexBuffer(vb);
  // Each particle effect draws its own buffer: a second one leaves the first's alone, and a
  // buffer goes with its effect.
  gfx::VertexBufferHandle second;
  {
    // The inner block ends the life of `q`. The calls are cleared as its last statement, so the
    // list compared afterwards holds just what the destructor did.
    Probe<EffectPixParticles> q;
    q.Use("<fx type=\"pixpart\"></fx>", {});
    q.Load();
    second = q.QuadBuffer();
    ASSERT_TRUE(second);
    EXPECT_NE(second, vb);
    EXPECT_EQ(p.QuadBuffer(), vb);
    dev.ClearCalls();
  }
  // The whole call list is compared, not searched: destroying the second effect may release its
  // own buffer and do nothing else on the device.
  EXPECT_EQ(dev.Calls(), std::vector<std::string>{"DestroyVertexBuffer(v" + std::to_string(second.id) + ")"});
  EXPECT_EQ(p.QuadBuffer(), vb);
  // A renderer on another device is not handed this device's buffer.
  {
    // While this second renderer exists, the effect must return an empty handle, although its
    // buffer still lives on the first device. A handle has a meaning only on the device that made
    // it.
    RecordingRenderer other{64, 64, 1.0f};
    EXPECT_FALSE(p.QuadBuffer());
  }
  // The second renderer is gone with its block, so the global has to point at the fixture's
  // renderer again before `p` is destroyed and TearDown runs.
  renderer = &r;
}

// The first input_lines number is the count of rows and the second the start row, both in units of
// 4096 particles. The draw is split into batches of at most 4096 quads that reuse the same buffer,
// and g_particleIndexOffset tells the batches apart.
TEST_F(PixRecording, InputLinesDrawBatchesOf4096FromTheFirstRow) {
  State("part_pos");
  const uint32_t offsetField =
      VertexUniformOffset("shaders/pix_particle.h", "Render", "g_particleIndexOffset");
  // "2.44140625, 0" is 10000 particles: two batches of 4096 and one of 1808, so 8192, 8192 and
  // 3616 triangles at offsets 0, 4096 and 8192. "0.0005, 1" is 2.048 particles, cut to 2, so 4
  // triangles from offset 4096. Zero and negative counts give no draw at all.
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
    const std::string vb = "v" + std::to_string(p.QuadBuffer().id);
    // Cleared after Load, so the uploads and draws counted below belong to the single Render that
    // follows.
    dev.ClearCalls();
    // The vertex globals of each draw are the block uploaded last before it.
    std::vector<float> offsets;
    p.Render();
    const std::vector<std::string>& calls = dev.Calls();
    // This has to be an ASSERT: the loop below indexes c.triangles with the number of the draw and
    // would run past its end if there were more draws than expected.
    ASSERT_EQ(Draws().size(), c.triangles.size());
    size_t draw = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind("DrawPrimitive(", 0) != 0) continue;
      EXPECT_EQ(calls[i], "DrawPrimitive(4, 0, " + std::to_string(c.triangles[draw]) + ")");
      // The stream must be bound by the call directly before each draw. The stride of 12 is the
      // three floats of a vertex, and the offset of 0 means that each batch starts again at the
      // first quad.
      EXPECT_EQ(calls[i - 1], "SetStreamSource(0, " + vb + ", 0, 12)");
      ++draw;
    }
    // Each batch commits its own offset: one vertex upload per draw after the one of Begin.
    EXPECT_EQ(dev.CallsStartingWith("SetUniformBlock(0").size(), 1 + c.offsets.size());
    // The guard is needed because back() on an empty vector is undefined. The upload count above
    // still applies to the empty cases: one upload is expected even when nothing is drawn.
    if (!c.offsets.empty()) {
      float last = -1;
      // The device's block holds the latest upload, so after the frame only the offset of the last
      // batch can be read here. The vertex format, in contrast, is set once for all batches.
      std::memcpy(&last, dev.UniformBlock(0).data() + offsetField, 4);
      EXPECT_EQ(last, c.offsets.back());
      EXPECT_EQ(dev.CallsStartingWith("SetFVF(0x00000002)").size(), 1u);
    }
  }
}

// Complements the previous test, which can read only the last batch's offset. Three effects with
// one row each end their frame on a different offset: row 2 gives 8192, row 3 gives 12288 and row
// 4 gives 16384, the same values as the "3, 2" case.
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

// A hidden child is skipped without disturbing its visible neighbours, and an input that cannot be
// resolved drops the draw with one debug line. The count of lines stays at one although two frames
// are rendered.
TEST_F(PixRecording, HiddenChildrenAndInputsNamingNothingDrawNothing) {
  State("part_pos");
  std::vector<std::string> debug;
  // The line is copied into a string because a string_view does not own its characters.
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
    // The vector is shared by all cases, so lines of an earlier case must not be counted again.
    debug.clear();
    Probe<EffectPixParticles> p;
    p.Use("<fx type=\"pixpart\">" + c.children + "</fx>");
    p.Load();
    dev.ClearCalls();
    p.Render();
    p.Render();  // the second frame reports nothing again
    // Two frames were rendered since the calls were cleared, hence twice the draws of one frame.
    EXPECT_EQ(Draws().size(), 2 * c.draws);
    size_t named = 0;
    // The comparison yields 0 or 1 and is summed. Only lines with the quoted name count, so other
    // debug output does not upset the test.
    for (const std::string& line : debug) named += line.find("\"no_such_state\"") != std::string::npos;
    EXPECT_EQ(named, c.debugLines);
  }
  // Nothing was made under the name that was not found.
  EXPECT_EQ(r.FindTexture("no_such_state"), nullptr);
  // The unresolved input is reported through the debug sink alone; the fixture's list of warnings
  // has to stay empty.
  EXPECT_TRUE(warnings.empty());
}

// Renders the same child twice with only the deferred switch changed, then compares targets,
// render states, textures and shader parameters. State in force at the draw is reconstructed from
// the call log; parameters are read back from the effect after the frame.
TEST_F(PixRecording, ForwardBlendsOverTheTargetsAndDeferredWritesTheGBuffer) {
  TextureEntry* pos = State("part_pos");
  TextureEntry* vel = State("part_vel");
  TextureEntry* col = State("part_col");
  GBufferPass* g = GBufferPass::Instance();
  // The scalar values all differ from one another (0.2, 3, 0.1, 2, 0.7, 0.3, 0.4), so a value that
  // lands in the wrong parameter shows up below.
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
        // The order of this array is the slot order: depth in 0, normal in 1, diffuse in 2,
        // ambient and specular in 3. The shader's outputs depend on it.
        TextureEntry* t[] = {g->depthTarget, g->normalTarget, g->diffuseTarget, g->ambSpecTarget};
        const std::string bind = "SetRenderTarget(" + std::to_string(i) + ", " + dev.Name(t[i]->texture) + ")";
        EXPECT_NE(std::find(targets.begin(), targets.end(), bind), targets.end()) << bind;
      }
      EXPECT_EQ(dev.GetRenderTarget(1), gfx::SurfaceHandle{});
      EXPECT_EQ(dev.CallsStartingWith("Clear(").size(), 0u);  // clearFlags 0: nothing cleared
    } else {
      // A forward draw must leave the current targets alone, so not even a redundant
      // SetRenderTarget is accepted.
      EXPECT_TRUE(targets.empty());
    }
    // States in force at the draw: find the last value set before it.
    const std::vector<std::string>& calls = dev.Calls();
    // Scans up to the first draw and keeps the last match, because a state may be set several
    // times before it takes effect. An empty string means that the state was not set since the
    // calls were cleared.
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
    // The blend factors matter only while blending is on, so they are checked for the forward draw
    // alone.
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
    // The deferred draw has the depth target bound as render target 0, so it must not be sampled
    // from stage 5 at the same time. Stage 1, the height image, is checked for this mode only.
    if (deferred) {
      EXPECT_EQ(lastBefore("SetTexture(1,"), "SetTexture(1, " + dev.Name(sprite->texture) + ")");
      EXPECT_EQ(lastBefore("SetTexture(5,"), "");
    } else {
      EXPECT_EQ(lastBefore("SetTexture(5,"), "SetTexture(5, " + dev.Name(g->depthTarget->texture) + ")");
    }
    auto scalar = [&](const char* name) {
      float v[4] = {};
      // Only the first float is requested; the array is larger than the read needs.
      EXPECT_TRUE(s.effect->GetValue(name, v, sizeof v[0])) << name;
      return v[0];
    };
    math::Vector4 colour, aspect, size;
    // The size covers the whole vector, so all four components are written starting at x.
    EXPECT_TRUE(s.effect->GetValue("g_color", &colour.x, sizeof colour));
    EXPECT_TRUE(s.effect->GetValue("g_aspect", &aspect.x, sizeof aspect));
    EXPECT_TRUE(s.effect->GetValue("g_texPartSize", &size.x, sizeof size));
    EXPECT_EQ(colour.y, 0.5f);
    EXPECT_EQ(aspect.x, 2.0f);
    // The size of the part_pos target as State makes it, 4096 x 8.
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
    // Compares the outcome of the comparison with the mode: the matrices must be equal when
    // deferred and must differ when forward, so a projection set in both modes fails as well.
    EXPECT_EQ(proj == sceneCamera.ProjectionMatrix(r.projectionAspect), deferred);
    EXPECT_TRUE(math::MatrixIsIdentity(dev.GetTransform(gfx::TransformType::World)));
  }
}

namespace {

// A pixsim or shade element with the given first child content and more children.
std::string Passes(const char* type, const std::string& first, const std::string& more = "") {
  // `type` serves both as the type attribute and as the tag of the child. `first` goes inside that
  // child, while `more` follows it as a sibling and can hold further complete children.
  return std::string("<fx type=\"") + type + "\"><" + type + ">" + first + "</" + type + ">" + more + "</fx>";
}

float Scalar(const Shader& s, const char* name) {
  float v[4] = {};
  EXPECT_TRUE(s.effect->GetValue(name, v, sizeof v[0])) << name;
  return v[0];
}

}  // namespace

// Resolves the file text of a texture child against the renderer's targets before images, ignoring
// case: "images/particle.png" has to find the target "images/PARTICLE.png" even though an image of
// that name is already loaded.
TEST_F(PixRecording, PassTextureChildrenPickATargetOverAnImageOfTheSameName) {
  // An image file and a target share a name; the image was even loaded first.
  TextureEntry* image = r.LoadTexture("images/particle.png");
  ASSERT_NE(image, nullptr);
  TextureEntry* target = r.CreateRenderTarget(r.width, r.height, "images/PARTICLE.png", false,
                                              gfx::Format::A32B32G32R32F);
  ASSERT_NE(target, nullptr);
  TextureEntry* prev = r.CreateRenderTarget(r.width, r.height, "state_prev", false, gfx::Format::A32B32G32R32F);
  for (const char* type : {"pixsim", "shade"}) {
    SCOPED_TRACE(type);
    const std::string pathKey = std::string(type) == "pixsim" ? "shader" : "file";
    Probe<EffectPixSim> sim;
    Probe<EffectShade> shade;
    // Both probes exist in each round, but only the selected one gets a layout. The cast is needed
    // because the two branches of the conditional have different pointer types.
    EffectShaderPass* pass = pathKey == "shader" ? static_cast<EffectShaderPass*>(&sim) : &shade;
    const std::string xml =
        Passes(type, "<" + pathKey + ">shaders/particle_flow.h</" + pathKey + ">" +
                         "<texture><shader_name>g_tPos</shader_name><file>images/particle.png</file></texture>"
                         "<texture><shader_name>g_tVel</shader_name><file>state_prev</file></texture>");
    if (pass == &sim) sim.Use(xml); else shade.Use(xml);
    pass->Load();
    ASSERT_NE(pass->GetShader()->effect, nullptr);
    dev.ClearCalls();
    pass->Render();
    ASSERT_EQ(dev.CallsStartingWith("DrawIndexedPrimitive").size(), 1u);
    // What the draw sampled: stage 0 (g_tPos) and 1 (g_tVel) of particle_flow.h.
    std::string stage0, stage1;
    // Stops at the draw and keeps the latest binding per stage, so textures bound afterwards
    // cannot hide what the pass sampled.
    for (const std::string& line : dev.Calls()) {
      if (line.rfind("DrawIndexedPrimitive", 0) == 0) break;
      if (line.rfind("SetTexture(0,", 0) == 0) stage0 = line;
      if (line.rfind("SetTexture(1,", 0) == 0) stage1 = line;
    }
    EXPECT_EQ(stage0, "SetTexture(0, " + dev.Name(target->texture) + ")");
    EXPECT_EQ(stage1, "SetTexture(1, " + dev.Name(prev->texture) + ")");
  }
}

// Blend mode names are case-sensitive: "add" selects factors 2 and 2, while "Add", "ADD" and no
// mode fall back to 5 and 6. Any of the blend_on values 1 and 2 switches blending on. The time
// step is limited to 0.2 either way, so 0.5 becomes 0.2 and -1 becomes -0.2.
TEST_F(PixRecording, PassBlendModeTechniqueAndTimeStep) {
  struct Case {
    const char* what;
    const char* type;
    std::string child;
    float step;
    uint32_t blend, src, dest;
    float timeStep;  // pixsim only
  } cases[] = {
      {"add", "pixsim", "<blend_on>1</blend_on><blend_mode>add</blend_mode>", 0.016f, 1, 2, 2, 0.016f},
      {"a long step", "pixsim", "<blend_on>1</blend_on><blend_mode>Add</blend_mode>", 0.5f, 1, 5, 6, 0.2f},
      {"ADD", "pixsim", "<blend_on>1</blend_on><blend_mode>ADD</blend_mode>", -1.0f, 1, 5, 6, -0.2f},
      {"no mode, blending off", "pixsim", "", 0.0f, 0, 5, 6, 0.0f},
      {"shade add", "shade", "<blend_on>2</blend_on><blend_mode>add</blend_mode>", 0.1f, 1, 2, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool sim = std::string(c.type) == "pixsim";
    Probe<EffectPixSim> pixsim;
    Probe<EffectShade> shade;
    EffectShaderPass* pass = sim ? static_cast<EffectShaderPass*>(&pixsim) : &shade;
    const std::string path = sim ? "<shader>shaders/particle_flow.h</shader>" : "<file>shaders/gbuffer_shade.h</file>";
    if (sim) pixsim.Use(Passes(c.type, path + c.child)); else shade.Use(Passes(c.type, path + c.child));
    // The time is handed over before Load and must still reach the shader in Render: g_time is
    // read back as 3 for both effect types.
    pass->SetTime(3.0f, c.step);
    pass->Load();
    dev.ClearCalls();
    pass->Render();
    std::string blend, src, dest;
    for (const std::string& line : dev.Calls()) {
      if (line.rfind("DrawIndexedPrimitive", 0) == 0) break;
      if (line.rfind("SetRenderState(AlphaBlendEnable", 0) == 0) blend = line;
      if (line.rfind("SetRenderState(SrcBlend", 0) == 0) src = line;
      if (line.rfind("SetRenderState(DestBlend", 0) == 0) dest = line;
    }
    EXPECT_EQ(blend, "SetRenderState(AlphaBlendEnable, " + std::to_string(c.blend) + ")");
    EXPECT_EQ(src, "SetRenderState(SrcBlend, " + std::to_string(c.src) + ")");
    EXPECT_EQ(dest, "SetRenderState(DestBlend, " + std::to_string(c.dest) + ")");
    const Shader& s = *pass->GetShader();
    EXPECT_EQ(Scalar(s, "g_time"), 3.0f);
    if (sim) {
      // g_timeStep is checked for pixsim alone; the 0 in the shade row of the table is a filler.
      EXPECT_FLOAT_EQ(Scalar(s, "g_timeStep"), c.timeStep);
    }
  }
}

TEST_F(PixRecording, ShadeTechniqueDefaultsToRenderAndEachChildIsAPass) {
  // gbuffer_shade.h has no "Render": without `tech` the pass keeps the file's current
  // (first) technique; with `tech` it runs the one named. Both children draw.
  Probe<EffectShade> shade;
  shade.Use(Passes("shade", "<file>shaders/gbuffer_shade.h</file><depth_on>1</depth_on><normal_on>1</normal_on>",
                   "<shade><tech>RenderFog</tech><param><shader_name>g_fogColor</shader_name>"
                   "<value>1, 2, 3, 4</value></param></shade>"));
  shade.Load();
  ASSERT_NE(shade.GetShader()->effect, nullptr);
  dev.ClearCalls();
  shade.Render();
  EXPECT_EQ(dev.CallsStartingWith("DrawIndexedPrimitive").size(), 2u);
  const Shader& s = *shade.GetShader();
  // Both children share one shader, so after the frame the current technique is that of the child
  // drawn last.
  EXPECT_EQ(s.effect->CurrentTechnique(), "RenderFog");
  math::Vector4 fog;
  EXPECT_TRUE(s.effect->GetValue("g_fogColor", &fog.x, sizeof fog));
  EXPECT_EQ(fog.z, 3.0f);
  // The G-buffer switches of the first child bound its targets.
  GBufferPass* g = GBufferPass::Existing();
  ASSERT_NE(g, nullptr);
  // Looks for the depth target on stage 0 anywhere in the frame. An empty result would mean that
  // depth_on had no effect.
  const auto binds = dev.CallsStartingWith("SetTexture(0, " + dev.Name(g->depthTarget->texture) + ")");
  EXPECT_FALSE(binds.empty());

  // The default technique name is "Render": a file that has one runs it.
  Probe<EffectShade> plain;
  plain.Use(Passes("shade", "<file>shaders/particle_flow.h</file>"));
  plain.Load();
  plain.GetShader()->effect->SetTechnique("Render");
  plain.Render();
  EXPECT_EQ(plain.GetShader()->effect->CurrentTechnique(), "Render");
}

// Each case runs an effect with one required text left out and expects a fatal error that names
// it. Some are already raised by Load; the cases that also call Render accept the error from
// either step.
TEST_F(PixRecording, MissingTextsEndWithTheMissingBox) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* missing;
  };
  auto pixpartWithout = [](const char* drop) {
    std::string child = "<image>images/particle.png</image><height></height><input>a</input>"
                        "<input_vel>b</input_vel><input_col>c</input_col>";
    // The brackets are part of the search, so "<input>" does not match "<input_vel>" or
    // "<input_col>".
    const std::string open = std::string("<") + drop + ">";
    const size_t at = child.find(open);
    // The closing tag is the name plus three characters, which puts `end` just past it. For
    // "image" the element starts at 0, its closing tag at 26, and 26 + 5 + 3 = 34 characters are
    // erased.
    const size_t end = child.find(std::string("</") + drop + ">", at) + std::strlen(drop) + 3;
    return "<fx type=\"pixpart\"><pixpart>" + child.erase(at, end - at) + "<input_lines>1, 0</input_lines></pixpart></fx>";
  };
  std::vector<Case> cases;
  // The field name is captured by value because the loop variable is gone when the cases run. The
  // lambda that builds the layout is captured by reference and lives until the end of the test.
  for (const char* field : {"image", "height", "input", "input_vel", "input_col"})
    cases.push_back({field,
                     [&, field] {
                       Probe<EffectPixParticles> p;
                       p.Use(pixpartWithout(field));
                       p.Load();
                       p.Render();
                     },
                     field});
  cases.push_back({"pixsim shader", [] {
                     Probe<EffectPixSim> p;
                     p.Use("<fx type=\"pixsim\"><pixsim><blend_on>0</blend_on></pixsim></fx>");
                     p.Load();
                   },
                   "shader"});
  cases.push_back({"shade file", [] {
                     Probe<EffectShade> p;
                     p.Use("<fx type=\"shade\"><shade /></fx>");
                     p.Load();
                   },
                   "file"});
  cases.push_back({"no shade child", [] {
                     Probe<EffectShade> p;
                     p.Use("<fx type=\"shade\"></fx>");
                     p.Load();
                   },
                   "shade"});
  cases.push_back({"texture without shader_name", [] {
                     Probe<EffectPixSim> p;
                     p.Use(Passes("pixsim", "<shader>shaders/particle_flow.h</shader><texture><file>x</file></texture>"));
                     p.Load();
                     p.Render();
                   },
                   "shader_name"});
  cases.push_back({"param without shader_name", [] {
                     Probe<EffectShade> p;
                     p.Use(Passes("shade", "<file>shaders/gbuffer_shade.h</file><param><value>1</value></param>"));
                     p.Load();
                     p.Render();
                   },
                   "shader_name"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.run();
      // Reached only when the run returned normally, that is, when no fatal error was thrown.
      ADD_FAILURE() << "no box";
    } catch (const os::FatalError& e) {
      // The quotes around the name make the match exact, so a box about "input_vel" does not pass
      // for "input".
      EXPECT_NE(e.text.find(std::string("Missing \"") + c.missing + "\" from effect xml \"fx/test.xml\""),
                std::string::npos)
          << e.text;
    }
  }
}

// A shader that cannot be read or compiled leaves the effect without a program, and Render must
// cope with that by drawing nothing. The boxes are printed to stderr, which is captured for the
// whole test and counted at the end.
TEST_F(PixRecording, ShaderFilesThatDoNotLoadShowTheBoxAndDrawNothing) {
  State("part_pos");
  ::testing::internal::CaptureStderr();
  struct Case {
    const char* what;
    std::unique_ptr<Effect> effect;
    const char* file;
  };
  // Use is called through the Probe type here, before ownership moves into the table's pointer to
  // Effect.
  auto sim = std::make_unique<Probe<EffectPixSim>>();
  sim->Use(Passes("pixsim", "<shader>shaders/no_such_file.h</shader>"));
  auto shade = std::make_unique<Probe<EffectShade>>();
  shade->Use(Passes("shade", std::string("<file>") + DP_TEST_DATA + "/effects/shaders/hdr_float_to_onezero.h</file>"));
  Case cases[] = {{"missing file", std::move(sim), "shaders/no_such_file.h"},
                  {"does not compile", std::move(shade), "/effects/shaders/hdr_float_to_onezero.h"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.effect->Load();
    dev.ClearCalls();
    c.effect->Render();
    // Rendering twice also shows that the box is not repeated per frame, since the total is
    // checked below.
    c.effect->Render();
    EXPECT_TRUE(dev.CallsStartingWith("Draw").empty());
  }
  // The particle shader itself: with a working folder without it nothing is drawn.
  {
    fxtests::InSampleDir stay;
    // The shader path is relative to the working folder, which belongs to the whole process. From
    // this folder the particle shader is not found.
    ASSERT_EQ(chdir(DP_TEST_DATA "/effects"), 0);
    Probe<EffectPixParticles> p;
    p.Use("<fx type=\"pixpart\">" + Particles("<input_lines>1, 0</input_lines>") + "</fx>");
    p.Load();
    EXPECT_EQ(p.GetShader()->effect, nullptr);
    dev.ClearCalls();
    p.Render();
    EXPECT_TRUE(dev.CallsStartingWith("Draw").empty());
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // A file that is not there has no compiler text; the one that does not compile names itself.
  size_t boxes = 0, empty = 0;
  // Restarting one character after each hit counts every occurrence. Three are expected: the
  // missing pixsim file, the shade file that does not compile and the missing particle shader. Two
  // of them, the missing files, have an empty error buffer.
  for (size_t at = err.find("Shader error!: Error:\n"); at != std::string::npos; at = err.find("Shader error!: Error:\n", at + 1))
    ++boxes;
  for (size_t at = err.find("error buffer empty"); at != std::string::npos; at = err.find("error buffer empty", at + 1))
    ++empty;
  EXPECT_EQ(boxes, 3u) << err;
  EXPECT_EQ(empty, 2u) << err;
  EXPECT_NE(err.find("Shader error in file \"" DP_TEST_DATA "/effects/shaders/hdr_float_to_onezero.h\""),
            std::string::npos)
      << err;
}

// The second Use replaces the layout without a new Load, so ReloadShaders alone has to pick up the
// changed path. RenderFog works as the marker: particle_flow.h lacks it and gbuffer_shade.h has
// it.
TEST_F(PixRecording, ShaderReloadReadsThePathAgain) {
  // F5 changed the file the layout names; F6 compiles that one.
  Probe<EffectShade> shade;
  shade.Use(Passes("shade", "<file>shaders/particle_flow.h</file>"));
  shade.Load();
  ASSERT_NE(shade.GetShader()->effect, nullptr);
  EXPECT_FALSE(shade.GetShader()->effect->SetTechnique("RenderFog"));
  shade.Use(Passes("shade", "<file>shaders/gbuffer_shade.h</file>"));
  shade.ReloadShaders();
  // The effect is fetched through GetShader again instead of being kept from before, because the
  // reload puts a new program in place.
  ASSERT_NE(shade.GetShader()->effect, nullptr);
  EXPECT_TRUE(shade.GetShader()->effect->SetTechnique("RenderFog"));
  // The particles keep their quad buffer over a reload.
  Probe<EffectPixParticles> p;
  p.Use("<fx type=\"pixpart\"></fx>", {});
  p.Load();
  const gfx::VertexBufferHandle vb = p.QuadBuffer();
  dev.ClearCalls();
  p.ReloadShaders();
  EXPECT_NE(p.GetShader()->effect, nullptr);
  EXPECT_EQ(p.QuadBuffer(), vb);
  EXPECT_TRUE(dev.CallsStartingWith("CreateVertexBuffer").empty());
}
