// What every effect class keeps to: construction sets fields only, the category comes from
// the factory table, and the one-shader effects load and reload their Shader one way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "data/loaded_files.h"
#include "demo/effect_factory.h"
#include "effects/effect_classes.h"
#include "effects/effect_conv16b_to_bb.h"
#include "effects/effect_deferred_light.h"
#include "effects/effect_deferred_mixer.h"
#include "effects/effect_dof_godray.h"
#include "effects/effect_glow.h"
#include "effects/effect_kuva.h"
#include "effects/effect_pix_particles.h"
#include "effects/effect_pix_sim.h"
#include "effects/effect_with_shader.h"
#include "effects_test_support.h"
#include "games/game_classes.h"
#include "platform/gfx/recording_device.h"
#include "render/shader.h"
#include "scene_fixture.h"
#include "support/recording_renderer.h"
#include "support/reference_random.h"
#include "support/scratch_dir.h"

namespace {

using fxtests::Probe;

// The first draw of the generator after SeedRandom(seed), worked out from the rule.
int FirstDraw(uint32_t seed) { return ReferenceRandom{seed}.Next(); }

// Everything construction could have touched: device calls, textures and targets, meshes,
// shader loads, registered files.
struct Footprint {
  size_t textures, targets, loadedFiles;
  int meshes, shaderLoads;
  bool operator==(const Footprint&) const = default;
};
Footprint Take(const Renderer& r) {
  return {r.textures.size(), r.renderTargets.size(), LoadedFiles().size(), MeshCount(), Shader::Counts().loads};
}

TEST(EffectContract, ConstructingEveryClassTouchesNoDeviceNoFileAndNotTheGenerator) {
  os::ThrowOnFatal();
  RegisterEffectClasses();
  RegisterGameClasses();
  RecordingRenderer rec{320, 180, 16.0f / 9.0f};
  ASSERT_EQ(EffectTypeCount(), 18);
  for (int i = 0; i < EffectTypeCount(); ++i) {
    const std::string name = EffectTypeName(i);
    SCOPED_TRACE(name);
    rec.device.ClearCalls();
    const Footprint before = Take(rec.r);
    SeedRandom(4321);
    std::unique_ptr<Effect> effect = CreateEffect(name);
    ASSERT_NE(effect, nullptr) << "every row of the table has its class";
    EXPECT_EQ(NextRandom(), FirstDraw(4321)) << "construction left the generator alone";
    EXPECT_EQ(effect->Category(), EffectTypeCategory(i));
    EXPECT_EQ(effect->EffectType(), name);
    // An effect that never loaded goes without a trace too.
    effect.reset();
    EXPECT_EQ(rec.device.Calls(), std::vector<std::string>{});
    EXPECT_TRUE(Take(rec.r) == before);
  }
}

// Takes one draw of the generator when it loads.
class DrawingProbe : public Effect {
 public:
  static std::vector<int>& Draws() {
    static std::vector<int> draws;
    return draws;
  }
  void Load() override { Draws().push_back(NextRandom()); }
  void Update() override {}
  void Render() override {}
};

class EffectContractTimeline : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    RegisterTestEffect("drawing_probe", [] { return std::make_unique<DrawingProbe>(); });
    DrawingProbe::Draws().clear();
  }
  void TearDown() override {
    ClearTestEffects();
    SceneFixture::TearDown();
  }
};

// The mixer seeds the generator and draws its noise while the timeline loads it: an effect
// loaded before it continues the sequence that was, one loaded after continues from the
// noise's last draw.
TEST_F(EffectContractTimeline, TheMixersNoiseTakesItsDrawsAtItsPlaceInTheTimeline) {
  Effect("before", "drawing_probe", "");
  Effect("mix", "dfmix", "");
  Effect("after", "drawing_probe", "");
  SeedRandom(99);
  LoadTimeline("fx=fx/before.xml start=0\r\nfx=fx/mix.xml start=0\r\nfx=fx/after.xml start=0");
  SeedRandom(1234);
  std::vector<uint8_t> scratch(static_cast<size_t>(size) * size * 4);
  FillNoisePixels(scratch.data(), size, size, size * 4);
  EXPECT_EQ(DrawingProbe::Draws(), (std::vector<int>{FirstDraw(99), NextRandom()}));
}

// A copy of the sample's shaders in a scratch folder (the test breaks some of them),
// worked in for the life of the fixture.
class OneShaderReload : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtests::QuietEnvironment(nullptr);
    os::ThrowOnFatal();
    namespace fs = std::filesystem;
    oldDir_ = fs::current_path();
    dir_ = FreshTestDir("dp_one_shader");
    fs::copy(fs::path(DP_SOURCE_DIR) / "sample" / "shaders", dir_ / "shaders", fs::copy_options::recursive);
    fs::current_path(dir_);
  }
  void TearDown() override {
    Shader::SetKeepLastGoodOnFailure(false);
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(dir_);
    fxtests::RestoreEnvironment();
  }
  static void Break(const std::string& file) { std::ofstream(file, std::ios::binary) << "this is not HLSL\n"; }
  // F6 with stderr (where the error box goes) captured.
  static std::string Reload(Effect& e) {
    ::testing::internal::CaptureStderr();
    e.ReloadShaders();
    return ::testing::internal::GetCapturedStderr();
  }

  RecordingRenderer rec{320, 180, 16.0f / 9.0f};
  std::filesystem::path oldDir_, dir_;
};

template <class T>
std::function<std::unique_ptr<EffectWithShader>()> Make(const std::string& xml) {
  return [xml] {
    auto e = std::make_unique<Probe<T>>();
    e->Use(xml);
    return std::unique_ptr<EffectWithShader>(std::move(e));
  };
}

TEST_F(OneShaderReload, F6ReloadsOrKeepsByClassAndABrokenFileKeepsItsLastGoodVersionWhileLiveEditing) {
  struct Case {
    const char* type;
    std::function<std::unique_ptr<EffectWithShader>()> make;
    const char* file;
    bool reloads;
  } cases[] = {
      {"dfmix", Make<EffectDeferredMixer>("<fx type=\"dfmix\"/>"), "shaders/deferred_mixer.h", true},
      {"dflight", Make<EffectDeferredLight>("<fx type=\"dflight\"/>"), "shaders/deferred_light.h", true},
      {"dof", Make<EffectDof>("<fx type=\"dof\"/>"), "shaders/dof.h", true},
      {"godray", Make<EffectGodRay>("<fx type=\"godray\"/>"), "shaders/godray.h", true},
      {"pixpart", Make<EffectPixParticles>("<fx type=\"pixpart\"/>"), "shaders/pix_particle.h", true},
      {"pixsim", Make<EffectPixSim>("<fx type=\"pixsim\"><pixsim><shader>shaders/particle_flow.h</shader></pixsim></fx>"),
       "shaders/particle_flow.h", true},
      {"shade", Make<EffectShade>("<fx type=\"shade\"><shade><file>shaders/gbuffer_shade.h</file></shade></fx>"),
       "shaders/gbuffer_shade.h", true},
      {"glow", Make<EffectGlow>("<fx type=\"glow\"/>"), "shaders/glow.h", false},
      {"kuva", Make<EffectKuva>("<fx type=\"kuva\"/>"), "shaders/kuva.h", false},
      {"hdr", Make<EffectConv16bToBB>("<fx type=\"hdr\"/>"), "shaders/hdr_float_to_onezero.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Shader::SetKeepLastGoodOnFailure(true);
    std::unique_ptr<EffectWithShader> e = c.make();
    e->Load();
    ASSERT_NE(e->GetShader(), nullptr);
    ASSERT_NE(e->GetShader()->effect, nullptr);
    EXPECT_EQ(e->GetShader()->SourceFiles().front(), c.file);
    const std::string good = [&] {
      std::ifstream in(c.file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    // The file breaks while live editing: F6 shows the error and draws on with the last
    // good version (a class that does not reload keeps its Shader as it was).
    Break(c.file);
    const Shader* loaded = e->GetShader();
    ShaderLoadCounts before = Shader::Counts();
    std::string err = Reload(*e);
    ASSERT_NE(e->GetShader(), nullptr);
    EXPECT_NE(e->GetShader()->effect, nullptr);
    if (c.reloads) {
      EXPECT_NE(err.find("Shader error!"), std::string::npos) << err;
      EXPECT_EQ(Shader::ReloadSummary(before, Shader::Counts()), "reloaded 1 shader, 1 kept its last good version");
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(e->GetShader(), loaded);
      EXPECT_EQ(Shader::Counts().loads, before.loads);
    }

    // Without live editing a broken file leaves a reloading class with an empty Shader.
    Shader::SetKeepLastGoodOnFailure(false);
    err = Reload(*e);
    ASSERT_NE(e->GetShader(), nullptr);
    EXPECT_EQ(e->GetShader()->effect == nullptr, c.reloads);
    // Fixed again: F6 compiles it.
    std::ofstream(c.file, std::ios::binary) << good;
    Reload(*e);
    EXPECT_NE(e->GetShader()->effect, nullptr);
  }
}

}  // namespace
