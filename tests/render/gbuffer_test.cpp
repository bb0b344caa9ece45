// The G-buffer pass, materials and hierarchy drawing on the recording device: target
// binding and clears, material parameter tables, the reload walk, culling, the running
// frame counter, replace rules and instanced grids.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/loaded_files.h"
#include "layout/layout.h"
#include "platform/gfx/recording_device.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "support/recording_renderer.h"
#include "support/sample_dir.h"

namespace {

// Runs the G-buffer pass, materials and mesh drawing on a recording device and reads the outcome
// in three places: the recorded call lines, the parameter values in the shader effect, and the
// global counters in meshStats. The fixture GBufferTest builds the renderer and fetches the pass
// before a test body starts; RepeatTest adds layout elements parsed from text. Calls and counters
// pile up until cleared, so tests clear them just before the step they measure. Expected call
// lines are built from the device's own texture names, because those are known only at run time.
const std::string kMaterials = std::string(DP_TEST_DATA) + "/render/gbuffer/";
const std::string kMeshes = std::string(DP_TEST_DATA) + "/effects/x/";

// An owner whose local time the materials' g_time reads.
class FixedOwner : public LayoutOwner {
 public:
  // Read back as g_time after a material is applied. 3.5 differs from both the start and the end
  // time, so that reading can only be the local time.
  float LayoutLocalTime() const override { return 3.5f; }
  float LayoutStartTime() const override { return 0.0f; }
  float LayoutEndTime() const override { return 10.0f; }
  void BindOnTrack(SyncTrack&) override {}
};

// The members, and with them the renderer and its device, are built before SetUp runs, which is
// why SetUp can already ask for the pass. Globals set here are put back in TearDown, since they
// would otherwise point into a fixture that is gone.
class GBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes a fatal stop arrive as an os::FatalError, which the tests for broken files catch to
    // read its caption and text.
    os::ThrowOnFatal();
    os::SetBoxesEnabled(false);
    ResetLoadedFiles();
    // The process id keeps the log files apart when several test processes run at the same time.
    SetLoadLogPath(::testing::TempDir() + "gbuffer_loadlog_" + std::to_string(getpid()) + ".txt");
    currentEffect = &owner_;
    pass_ = GBufferPass::Instance();
    // A failed ASSERT in SetUp keeps the test body from running, so the bodies and Fx() may use
    // the pass, its shader and its effect without checking again.
    ASSERT_NE(pass_, nullptr);
    ASSERT_NE(pass_->shader, nullptr);
    ASSERT_NE(pass_->shader->effect, nullptr) << "shaders/mrt_deferred.h must compile";
    ClearMeshStatistics();
  }
  void TearDown() override {
    // The pass and the meshes go with rec_'s renderer.
    renderer = nullptr;
    currentEffect = nullptr;
    // Tests install sinks that capture their local vectors by reference. Those vectors are gone by
    // now, so the sinks have to be dropped before anything else logs.
    os::SetDebugSink({});
    os::SetWarningSink({});
    os::SetFatalHandler(nullptr);
  }

  // Refers into the shader the pass holds at this moment. ReloadShader replaces that shader, so
  // fetch the effect again after a reload instead of keeping the reference.
  fx::Effect& Fx() { return *pass_->shader->effect; }
  // The start value of -99 is one that no test expects, so a read that wrote nothing fails the
  // caller's comparison too, not only the check in here.
  float Float(const std::string& name) {
    float v = -99.0f;
    EXPECT_TRUE(Fx().GetValue(name, &v, sizeof v)) << name;
    return v;
  }
  std::array<float, 4> Vec(const std::string& name) {
    std::array<float, 4> v{-99, -99, -99, -99};
    EXPECT_TRUE(Fx().GetValue(name, v.data(), sizeof v)) << name;
    return v;
  }
  // Gives the texture's name as the device writes it into call lines, for building the expected
  // SetTexture and SetRenderTarget lines. A null entry gives "none", which lets a test check that
  // an image was loaded at all.
  std::string Tex(const TextureEntry* e) { return e ? device_.Name(e->texture) : "none"; }
  // The SetTexture lines recorded since the last ClearCalls.
  std::vector<std::string> Binds() { return device_.CallsStartingWith("SetTexture("); }
  // Counts by the start of the line, so "CreateVertexBuffer" matches whatever the arguments are.
  // The count runs from the last ClearCalls.
  int Count(const std::string& prefix) { return static_cast<int>(device_.CallsStartingWith(prefix).size()); }

  // Order matters in these members: sample_ comes first and so outlives the renderer, and rec_ has
  // to exist before the references device_ and r_ are bound to parts of it.
  InSampleDir sample_;  // shaders/, images/, textures/
  FixedOwner owner_;
  RecordingRenderer rec_{64, 64, 1.0f};
  gfx::RecordingDevice& device_ = rec_.device;
  Renderer& r_ = rec_.r;
  GBufferPass* pass_ = nullptr;
};

// ---- the pass --------------------------------------------------------------------------------

TEST(GBufferWithoutDevice, NoPassAndNoBoxWithoutAGraphicsDevice) {
  os::ThrowOnFatal();
  Renderer r(64, 64, 1.0f, nullptr, true);
  // The global points at a local object here, so it is cleared again before r goes out of scope.
  renderer = &r;
  EXPECT_EQ(GBufferPass::Instance(), nullptr);
  // Neither a mesh nor a device is there, and the call still has to return 0. A fatal stop would
  // surface as an exception and fail the test.
  EXPECT_EQ(DrawMeshHierarchy(nullptr, {}, {}, {}, {}, true), 0);
  renderer = nullptr;
  os::SetFatalHandler(nullptr);
}

TEST_F(GBufferTest, TargetsHaveTheirFormatsAtTheRendererSize) {
  struct Case {
    TextureEntry* entry;
    const char* name;
    gfx::Format format;
  } cases[] = {{pass_->depthTarget, "rt16b_depth", gfx::Format::G32R32F},
               {pass_->normalTarget, "rt16b_normal", gfx::Format::A16B16G16R16F},
               {pass_->diffuseTarget, "rt16b_diffuse", gfx::Format::A16B16G16R16F},
               {pass_->ambSpecTarget, "rt16b_ambspec", gfx::Format::A16B16G16R16F}};
  for (const Case& c : cases) {
    ASSERT_NE(c.entry, nullptr) << c.name;
    EXPECT_EQ(c.entry->name, c.name);
    EXPECT_EQ(c.entry->format, c.format) << c.name;
    EXPECT_EQ(c.entry->width, 64);
    EXPECT_EQ(c.entry->height, 64);
    EXPECT_FALSE(c.entry->hasDepth);
    EXPECT_EQ(r_.FindTexture(c.name), c.entry) << "later effects find it by name";
  }
  EXPECT_EQ(GBufferPass::Instance(), pass_) << "one pass for the run";
}

// Replays the recorded binds and notes what every Clear reached.
struct ClearSeen {
  std::string colour;
  std::vector<std::string> bound;
};
// Walks the calls in order and tracks what each of the four target slots holds. A device Clear
// reaches all bound targets at once, so the slots that are not null at that moment are what the
// clear touched. finalBinds may be null when only the clears matter; otherwise it receives the
// slots as they stand after the last call.
std::vector<ClearSeen> ReplayClears(const std::vector<std::string>& calls, std::array<std::string, 4>* finalBinds) {
  std::array<std::string, 4> bound{"backbuffer", "null", "null", "null"};
  std::vector<ClearSeen> seen;
  for (const std::string& c : calls) {
    int index = 0;
    char name[64] = {};
    // A result of 2 means both the slot and the name were read, so the line really is a
    // SetRenderTarget. The width of 63 leaves room for the terminator in name.
    if (std::sscanf(c.c_str(), "SetRenderTarget(%d, %63[^)])", &index, name) == 2) {
      bound[static_cast<size_t>(index)] = name;
    } else if (c.rfind("Clear(", 0) == 0) {
      ClearSeen s;
      // Ten characters are the 0x and eight hex digits: "Clear(0, 1, 0xFFFFFFFF, 1, 0)" gives
      // "0xFFFFFFFF".
      s.colour = c.substr(c.find("0x"), 10);
      for (const std::string& b : bound)
        if (b != "null") s.bound.push_back(b);
      seen.push_back(s);
    }
  }
  if (finalBinds) *finalBinds = bound;
  return seen;
}

TEST_F(GBufferTest, BeginClearsEachTargetAloneThenBindsAllFour) {
  const std::string depth = Tex(pass_->depthTarget), normal = Tex(pass_->normalTarget),
                    diffuse = Tex(pass_->diffuseTarget), ambspec = Tex(pass_->ambSpecTarget);
  // What the timeline bound for the entry must not be cleared with the G-buffer colours.
  TextureEntry* other = r_.CreateRenderTarget(64, 64, "rt16b_other", false, gfx::Format::A16B16G16R16F);
  r_.SetRenderTarget(other, 1);
  device_.ClearCalls();
  ASSERT_TRUE(pass_->Begin(true));
  std::array<std::string, 4> binds;
  std::vector<ClearSeen> clears = ReplayClears(device_.Calls(), &binds);
  // Listed in the order of the clears, which is also the slot order once all four targets are
  // bound. The comparison goes by position, so a changed order fails as well as a changed colour.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0xFFFFFFFF", depth}, {"0x007F7F7F", normal}, {"0x00000000", diffuse}, {"0x00004000", ambspec}};
  ASSERT_EQ(clears.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(clears[i].colour, expected[i].first) << i;
    EXPECT_EQ(clears[i].bound, std::vector<std::string>{expected[i].second}) << "clear " << i << " reached only its target";
  }
  EXPECT_EQ(binds, (std::array<std::string, 4>{depth, normal, diffuse, ambspec}));
  // The second argument is the flag word, and 1 stands for the colour target alone, so this clear
  // leaves depth and stencil as they are.
  EXPECT_EQ(device_.CallsStartingWith("Clear(").front(), "Clear(0, 1, 0xFFFFFFFF, 1, 0)") << "colour only";

  device_.ClearCalls();
  // The argument decides only about the clears; the four targets are bound either way.
  ASSERT_TRUE(pass_->Begin(false));
  EXPECT_EQ(Count("Clear("), 0);
  ReplayClears(device_.Calls(), &binds);
  EXPECT_EQ(binds, (std::array<std::string, 4>{depth, normal, diffuse, ambspec}));

  device_.ClearCalls();
  ASSERT_TRUE(pass_->End());
  ReplayClears(device_.Calls(), &binds);
  EXPECT_EQ(binds, (std::array<std::string, 4>{"backbuffer", "null", "null", "null"}));
}

TEST_F(GBufferTest, TargetsLostWithTheDeviceAreRequestedAgainByBegin) {
  r_.OnLostDevice(nullptr);
  // Losing the device takes the texture but not the entry, so the pass's pointers can still be
  // followed here.
  EXPECT_FALSE(pass_->depthTarget->texture);
  r_.OnResetDevice(nullptr);
  device_.ClearCalls();
  pass_->Begin(true);
  for (TextureEntry* e : {pass_->depthTarget, pass_->normalTarget, pass_->diffuseTarget, pass_->ambSpecTarget}) {
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->texture) << e->name;
  }
  EXPECT_EQ(ReplayClears(device_.Calls(), nullptr).size(), 4u);
  // Tex is called after Begin, so the line has to name the texture that was made after the reset,
  // not the lost one.
  EXPECT_TRUE(device_.CallsStartingWith("SetRenderTarget(3, " + Tex(pass_->ambSpecTarget)).size() == 1);
}

TEST_F(GBufferTest, SetTechniqueWithoutNameBeginsBump) {
  // A null name stands for the default technique. SetTechnique leaves the technique begun, which
  // is why EndTechnique follows once the checks are done.
  pass_->SetTechnique(nullptr);
  EXPECT_EQ(pass_->technique, "bump");
  EXPECT_EQ(Fx().CurrentTechnique(), "bump");
  pass_->EndTechnique();
}

TEST_F(GBufferTest, SettersStoreAndSetTheirParameters) {
  // The products of one translation move by (1, 2, 3), (2, 4, 6) and (3, 6, 9). With three
  // different values, a setter that wrote to another setter's parameter would be noticed.
  math::Matrix m = math::MatrixTranslation(1, 2, 3);
  pass_->SetView(m);
  pass_->SetWorld(m * m);
  pass_->SetWorldViewProjection(m * m * m);
  pass_->SetMaterialDiffuse({0.1f, 0.2f, 0.3f, 0.4f});
  struct Case {
    const char* name;
    math::Matrix value;
  } cases[] = {{"g_mView", m}, {"g_mWorld", m * m}, {"g_mWorldViewProjection", m * m * m}};
  for (const Case& c : cases) {
    math::Matrix got;
    ASSERT_TRUE(Fx().GetValue(c.name, got.m, sizeof got.m)) << c.name;
    EXPECT_EQ(got, c.value) << c.name;
  }
  EXPECT_EQ(pass_->view, m);
  EXPECT_EQ(pass_->world, m * m);
  EXPECT_EQ(Vec("g_materialDiffuse"), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST_F(GBufferTest, ReloadShaderLoadsTheFileAgain) {
  // Kept only for its address. The reload replaces the object, so it must not be read through this
  // pointer afterwards.
  const Shader* before = pass_->shader.get();
  pass_->ReloadShader();
  ASSERT_NE(pass_->shader, nullptr);
  EXPECT_NE(pass_->shader.get(), before);
  EXPECT_NE(pass_->shader->effect, nullptr);
}

// ---- materials -------------------------------------------------------------------------------

TEST_F(GBufferTest, ImageMaterialPutsTheImageOnThreeStagesWithTheDefaults) {
  // An image path in place of an xml file gives a ready material: technique "bump", the one image
  // in three maps, and the fixed parameter values checked below.
  auto m = GetMaterial("textures/loading.png");
  EXPECT_EQ(m->technique, "bump");
  ASSERT_EQ(m->maps.size(), 3u);
  const std::string t = Tex(m->maps[0].texture);
  ASSERT_NE(t, "none");
  // Begun by hand so that ApplyMaterial finds its technique already running. The check for no
  // SetProgram call at the end depends on this.
  pass_->SetTechnique("bump");
  device_.ClearCalls();
  ApplyMaterial(*m, *pass_);
  EXPECT_EQ(Binds(), (std::vector<std::string>{"SetTexture(0, " + t + ")", "SetTexture(1, " + t + ")",
                                               "SetTexture(2, " + t + ")"}));
  const std::map<std::string, float> expected = {
      {"g_diffuseIntensity", 1.0f}, {"g_heightIntensity", 0.25f}, {"g_specularIntensity", 1.25f},
      {"g_specularExponent", 512.0f}, {"g_materialAmbient", 0.0f}, {"g_specular", 0.25f}, {"g_time", 3.5f}};
  for (const auto& [name, value] : expected) EXPECT_FLOAT_EQ(Float(name), value) << name;
  for (const char* scale : {"g_diffuseTexCoordScale", "g_heightTexCoordScale", "g_specularTexCoordScale"})
    EXPECT_EQ(Vec(scale), (std::array<float, 4>{1, 1, 1, 1})) << scale;
  EXPECT_EQ(Vec("g_heightTexCoordOfs"), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Count("SetProgram"), 0) << "same technique: not restarted";
  pass_->EndTechnique();
}

TEST_F(GBufferTest, XmlMaterialWithOneDiffuseTouchesOnlyStageZeroAndItsParameters) {
  auto m = GetMaterial(kMaterials + "one_diffuse.xml");
  ASSERT_EQ(m->maps.size(), 1u);
  pass_->SetTechnique("bump");
  // Marker values: 7 and 8 are not what an image material would set (0.25 and 1.25), so finding
  // them again afterwards shows that ApplyMaterial left both parameters alone.
  Fx().SetFloat("g_heightIntensity", 7.0f);
  Fx().SetFloat("g_specularIntensity", 8.0f);
  device_.ClearCalls();
  ApplyMaterial(*m, *pass_);
  EXPECT_EQ(Binds(), std::vector<std::string>{"SetTexture(0, " + Tex(m->maps[0].texture) + ")"});
  EXPECT_FLOAT_EQ(Float("g_diffuseIntensity"), 0.9f);
  // Four numbers of one plain layer read as (a, b, c, 1 + d).
  EXPECT_EQ(Vec("g_diffuseTexCoordScale"), (std::array<float, 4>{2, 3, 1, 2}));
  // The same rule gives a w of 1 when the fourth number is 0, while the w of 2 in the scale above
  // comes from a fourth number of 1.
  EXPECT_EQ(Vec("g_diffuseTexCoordOfs"), (std::array<float, 4>{0.5f, 0.25f, 0, 1}));
  EXPECT_FLOAT_EQ(Float("g_materialAmbient"), 0.3f);
  EXPECT_FLOAT_EQ(Float("g_specular"), 0.6f);
  EXPECT_FLOAT_EQ(Float("g_heightIntensity"), 7.0f) << "absent positions keep their values";
  EXPECT_FLOAT_EQ(Float("g_specularIntensity"), 8.0f);
  pass_->EndTechnique();
}

TEST_F(GBufferTest, XmlMaterialPositionsTechParametersAndTheDefaultSpecularImage) {
  std::vector<std::string> debug;
  os::SetDebugSink([&](std::string_view l) { debug.emplace_back(l); });
  auto m = GetMaterial(kMaterials + "full.xml");
  // Two diffuse elements: the second one takes the height position.
  ASSERT_EQ(m->maps.size(), 3u);
  // Entries can be compared by pointer because loading a path again gives back the entry that
  // already stands for it.
  EXPECT_EQ(m->maps[1].texture, r_.LoadTexture("images/valko.png"));
  // The missing image leaves a null texture but keeps its place in the list, so the third
  // position's numbers still reach the effect below.
  EXPECT_EQ(m->maps[2].texture, nullptr);
  // Adds 1 for a line that names the image and does not begin with "warning: "; rfind with
  // position 0 is a test for a prefix.
  int missing = 0;
  for (const std::string& l : debug)  // the loader's warning is counted as a warning, not here
    missing += l.rfind("warning: ", 0) != 0 && l.find("images/no_such_image.png") != std::string::npos;
  EXPECT_EQ(missing, 1) << "one debug line names the image";
  pass_->SetTechnique("bump");
  device_.ClearCalls();
  ApplyMaterial(*m, *pass_);
  const std::string valko = Tex(r_.LoadTexture(kDefaultSpecularImage));
  const std::vector<std::string> binds = Binds();
  // At least three, not exactly three: the default image may come as a further bind on stage 2, so
  // the last line is the one that tells what stays bound.
  ASSERT_GE(binds.size(), 3u);
  EXPECT_EQ(binds[0], "SetTexture(0, " + Tex(m->maps[0].texture) + ")");
  EXPECT_EQ(binds[1], "SetTexture(1, " + Tex(m->maps[1].texture) + ")");
  EXPECT_EQ(binds.back(), "SetTexture(2, " + valko + ")") << "a missing third image gets the default";
  const std::map<std::string, float> expected = {
      {"g_diffuseIntensity", 1.0f}, {"g_heightIntensity", 0.5f}, {"g_specularIntensity", 2.0f},
      {"g_specularExponent", 64.0f}, {"g_emissive", 0.125f}, {"g_materialAmbient", 0.0f}, {"g_specular", 0.0f}};
  for (const auto& [name, value] : expected) EXPECT_FLOAT_EQ(Float(name), value) << name;
  EXPECT_EQ(Vec("g_grid_whi"), (std::array<float, 4>{7, 8, 9, 11})) << "param_float4 (w is 1 + d)";
  // An element without texcoord_scale reads as (0, 0, 0, 1).
  EXPECT_EQ(Vec("g_heightTexCoordScale"), (std::array<float, 4>{0, 0, 0, 1}));
  pass_->EndTechnique();
}

TEST_F(GBufferTest, ConsecutiveSubsetsWithOneTechniqueDoNotRestartIt) {
  // Two lookups stand in for two neighbouring subsets of a mesh that name the same technique.
  auto a = GetMaterial(kMaterials + "other_tech.xml");
  auto b = GetMaterial(kMaterials + "other_tech.xml");
  pass_->SetTechnique("bump");
  device_.ClearCalls();
  ApplyMaterial(*a, *pass_);
  EXPECT_EQ(pass_->technique, "other");
  // The count keeps growing from ClearCalls on, so an equal number after the second material means
  // that no program was set in between.
  const int switched = Count("SetProgram");
  EXPECT_GT(switched, 0) << "a new technique ends the old one and begins";
  ApplyMaterial(*b, *pass_);
  EXPECT_EQ(Count("SetProgram"), switched) << "the second subset does not restart it";
  // The last argument asks for the instanced variant, whose name is the material's technique with
  // "_instanced" added: "other" becomes "other_instanced".
  ApplyMaterial(*b, *pass_, true);
  EXPECT_EQ(pass_->technique, "other_instanced");
  pass_->EndTechnique();
}

TEST_F(GBufferTest, BrokenMaterialFilesEndWithABoxNamingFileAndReason) {
  struct Case {
    std::string file;
    // The box text after its "Error:" line. A file that can't be read or parsed also ends as a
    // missing "tech", with the reason in brackets on a line of its own.
    std::string box;
    std::string warning;  // the layout reader's, naming the file; empty: none
  } cases[] = {
      {"no_tech.xml", "Missing \"tech\" from effect xml \"" + kMaterials + "no_tech.xml\"", ""},
      {"tech_without_name.xml", "Missing \"name\" from effect xml \"" + kMaterials + "tech_without_name.xml\"", ""},
      {"not_xml.xml", "Missing \"tech\" from effect xml \"" + kMaterials + "not_xml.xml\"\n(it is not well-formed XML)",
       "layout is not valid XML"},
      {"does_not_exist.xml",
       "Missing \"tech\" from effect xml \"" + kMaterials + "does_not_exist.xml\"\n(the file does not exist or cannot be read)",
       "layout not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    os::ResetWarnings();
    std::vector<std::string> warnings;
    // Installed anew for each case, because the vector it captures lives for one turn of the loop
    // only.
    os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
    try {
      GetMaterial(kMaterials + c.file);
      // Reached only if GetMaterial returns. ADD_FAILURE records the failure without throwing, so
      // it does not end up in the catch below.
      ADD_FAILURE() << "no box";
    } catch (const os::FatalError& e) {
      EXPECT_EQ(e.caption, "Error in effect xml");
      EXPECT_EQ(e.text, "Error:\n" + c.box);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(kMaterials + c.file), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
  }
}

TEST_F(GBufferTest, MeshNamingAMissingMaterialFileGetsTheBoxNamingThatFile) {
  std::vector<std::string> warnings;
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  try {
    LoadMesh(kMeshes + "cube_missing_material.x");
    ADD_FAILURE() << "no box";
  } catch (const os::FatalError& e) {
    // The path stands in the box as the mesh names it, without the mesh's own folder in front.
    EXPECT_NE(e.text.find("Missing \"tech\" from effect xml \"materials/no_such_material.xml\""), std::string::npos)
        << e.text;
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("materials/no_such_material.xml"), std::string::npos);
}

TEST_F(GBufferTest, ReloadFlagsEveryContainerOfEveryFrameOfEveryMesh) {
  MeshEntry* row = GetMesh(LoadMesh(kMeshes + "row.x"));
  MeshEntry* chain = GetMesh(LoadMesh(kMeshes + "chain.x"));
  MeshEntry* pair = GetMesh(LoadMesh(kMeshes + "pair.x"));  // two containers in one frame
  RequestMaterialReload();
  int flagged = 0, containers = 0;
  // Held in a std::function so that the lambda can call itself. Siblings are followed by the loop
  // and children by recursion, so each frame is reached once.
  std::function<void(Frame*)> walk = [&](Frame* f) {
    for (; f; f = f->frameSibling.get()) {
      for (MeshContainer* k = f->meshContainer.get(); k; k = k->nextMeshContainer.get()) {
        ++containers;
        flagged += k->reloadMaterials;
      }
      walk(f->frameFirstChild.get());
    }
  };
  walk(row->frameRoot.get());
  walk(chain->frameRoot.get());
  walk(pair->frameRoot.get());
  // Seven posts in row.x, the three frames of chain.x, and Left, Right and Top in pair.x: 7 + 3 +
  // 3 = 13.
  EXPECT_EQ(containers, 13);
  EXPECT_EQ(flagged, 13);
}

// ---- hierarchy drawing -----------------------------------------------------------------------

math::Matrix Projection() { return math::MatrixPerspectiveFovLH(0.25f * 3.1415927f, 1.0f, 1.0f, 10000.0f); }
math::Matrix View() { return math::MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}); }

TEST_F(GBufferTest, CullingTestsTheBoundSphereInClipSpace) {
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  struct Case {
    const char* what;
    math::Vector3 at;
    // The answer with culling on; with it off the cube is drawn anyway. Clip x is about 2.41 times
    // view x, and w is the view depth. At (40, 0, 0) that is x = 97 against w = 5: outside. At
    // (20, 0, -10) it is x = 48 and w = -5, negated to -48 and 5: outside again. Straight behind,
    // x is 0 and w becomes 5: inside.
    bool culledVisible;
  } cases[] = {
      {"in front", {0, 0, 0}, true},
      {"beside the view", {40, 0, 0}, false},
      {"behind the camera, off to the side", {20, 0, -10}, false},
      // w < 0 is tested with x, y and w negated: straight behind counts as visible.
      {"straight behind the camera", {0, 0, -10}, true},
  };
  for (const Case& c : cases) {
    for (bool cull : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (cull ? " with cull" : " without cull"));
      ClearMeshStatistics();
      device_.ClearCalls();
      pass_->SetTechnique("bump");
      DrawMeshHierarchy(cube, math::MatrixTranslation(c.at), View(), Projection(), {}, cull);
      pass_->EndTechnique();
      const bool drawn = !cull || c.culledVisible;
      // The totals count what was offered to the draw, the other counters what passed the culling
      // test, so the totals stay the same in every case.
      EXPECT_EQ(meshStats.meshesTotal, 1);
      EXPECT_EQ(meshStats.facesTotal, 12);
      EXPECT_EQ(meshStats.verticesTotal, 24);
      EXPECT_EQ(meshStats.meshesDrawn, drawn ? 1 : 0);
      EXPECT_EQ(meshStats.facesDrawn, drawn ? 12 : 0);
      EXPECT_EQ(Count("DrawIndexedPrimitive("), drawn ? 1 : 0);
    }
  }
}

TEST_F(GBufferTest, RunningFrameCounterAdvancesOnMovesToSiblingsOnly) {
  struct Case {
    const char* file;
    // Going through the seven sibling posts takes six moves, hence 6. In chain.x each frame is the
    // child of the one before, and going down to a child doesn't count.
    int counter;
  } cases[] = {{"row.x", 6}, {"chain.x", 0}};
  for (const Case& c : cases) {
    runningFrameCounter = 0;
    DrawMeshHierarchy(GetMesh(LoadMesh(kMeshes + c.file)), {}, View(), Projection(), {}, false);
    EXPECT_EQ(runningFrameCounter, c.counter) << c.file;
  }
}

// Builds a record that puts mesh in place of the frames matching needle; "post" takes in post0 to
// post6. With every at 0 there is no counting and each matching frame is replaced. The scale of 1
// keeps the mesh at its own size.
MeshReplacement Replace(const std::string& needle, MeshEntry* mesh, int every = 0, int offset = 0) {
  MeshReplacement r;
  r.needle = needle;
  r.mesh = mesh;
  r.every_nth = every;
  r.offset_nth = offset;
  r.scale = {1, 1, 1};
  return r;
}

TEST_F(GBufferTest, EveryNthReplacesOnlyFramesAtTheMatchingCounter) {
  MeshEntry* row = GetMesh(LoadMesh(kMeshes + "row.x"));
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  // The posts are visited with the counter at 0..6; cubes have 24 vertices, posts 3.
  struct Case {
    // A frame is replaced when counter % every equals offset. For 3 and 1 the counters 1 and 4
    // match: 2 cubes. For 2 and 0 it is 0, 2, 4 and 6: 4 cubes. A remainder by 3 is never 5, so
    // the last case replaces nothing.
    int every, offset, cubes;
  } cases[] = {{3, 1, 2}, {0, 0, 7}, {2, 0, 4}, {3, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "every_nth " << c.every << " offset_nth " << c.offset);
    ClearMeshStatistics();
    // The counter carries on from one draw to the next, so without this reset the posts of a later
    // case would be met at other numbers.
    runningFrameCounter = 0;
    DrawMeshHierarchy(row, {}, View(), Projection(), {Replace("post", cube, c.every, c.offset)}, false);
    EXPECT_EQ(meshStats.meshesDrawn, 7);
    // For the first case that is 2 * 24 + 5 * 3 = 63 vertices.
    EXPECT_EQ(meshStats.verticesDrawn, c.cubes * 24 + (7 - c.cubes) * 3);
  }
}

TEST_F(GBufferTest, ReplacementChildrenApplyToTheReplacementMeshOnly) {
  MeshEntry* chain = GetMesh(LoadMesh(kMeshes + "chain.x"));  // frames A { B { C } }
  MeshEntry* row = GetMesh(LoadMesh(kMeshes + "row.x"));      // Row { post0 .. post6 }
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  MeshReplacement b = Replace("B", row);
  b.children = {Replace("post3", cube)};
  ClearMeshStatistics();
  // "post3" at the outer level matches nothing in the chain; inside the row it does.
  DrawMeshHierarchy(chain, {}, View(), Projection(), {b, Replace("post3", cube)}, false);
  // A, the row's six remaining posts, one cube, C.
  EXPECT_EQ(meshStats.meshesDrawn, 1 + 6 + 1 + 1);
  // 3 + 18 + 24 + 3 = 48. C is a child of the replaced frame B and is still drawn: a replacement
  // takes the place of a frame's own mesh, not of the frames below it.
  EXPECT_EQ(meshStats.verticesDrawn, 3 + 6 * 3 + 24 + 3);
}

TEST_F(GBufferTest, ReplacementWorldMirrorsZAndAppliesTheRecordTransform) {
  MeshEntry* chain = GetMesh(LoadMesh(kMeshes + "chain.x"));
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  MeshReplacement r = Replace("C", cube);
  r.position = {0, 5, 0};
  r.scale = {2, 2, 2};
  DrawMeshHierarchy(chain, {}, View(), Projection(), {r}, false);
  // C sits at x = 2 (two frames of +1); the cube drawn there last.
  const math::Matrix expected = math::MatrixScaling(2, 2, -2) * math::MatrixTranslation(0, 5, 0) *
                                math::MatrixTranslation(2, 0, 0);
  // The product applies from left to right: scale with z negated, move by the record's position,
  // then move to the frame, so the cube's origin lands at (2, 5, 0). pass_->world keeps the last
  // matrix set, which is the cube's because C comes last in the chain.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(pass_->world.m[i][j], expected.m[i][j], 1e-5f) << i << "," << j;
}

TEST_F(GBufferTest, ContainerWithoutMaterialsDrawsItsColourOnTheStandIns) {
  MeshEntry* rig = GetMesh(LoadMesh(kMeshes + "rig.x"));  // lamp_c has no material list
  // Whatever was begun and bound before does not carry over into it.
  pass_->SetTechnique("bump_instanced");
  // With both stages emptied and another technique begun, the values read below can only have been
  // set by the draw itself.
  device_.SetTexture(0, {});
  device_.SetTexture(1, {});
  device_.ClearCalls();
  DrawMeshHierarchy(rig, {}, View(), Projection(), {}, false);
  EXPECT_EQ(pass_->technique, "bump");
  EXPECT_EQ(Count("DrawIndexedPrimitive("), 2);
  ASSERT_NE(pass_->whiteImage, nullptr);
  ASSERT_NE(pass_->flatHeight, nullptr);
  // This reads what is bound after the whole hierarchy is drawn, that is, what the last container
  // left behind.
  EXPECT_EQ(device_.GetTexture(0), pass_->whiteImage->texture);
  EXPECT_EQ(device_.GetTexture(1), pass_->flatHeight->texture);
  EXPECT_EQ(Vec("g_materialDiffuse"), (std::array<float, 4>{1, 1, 1, 1})) << "white: no material to take a colour from";
  pass_->EndTechnique();
}

TEST_F(GBufferTest, EveryContainerOfAFrameIsDrawnAndAReplacementStandsInForAllOfThem) {
  MeshEntry* pair = GetMesh(LoadMesh(kMeshes + "pair.x"));  // Pair: Left, Right; Single: Top
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  struct Case {
    const char* what;
    std::vector<MeshReplacement> replacements;
    // Replacing Pair trades its two containers for a single cube: 24 vertices, plus 3 for Top in
    // the other frame, in 2 draws instead of 3.
    int drawn, vertices;
  } cases[] = {
      {"as it is", {}, 3, 3 * 3},
      {"Pair replaced", {Replace("Pair", cube)}, 2, 24 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMeshStatistics();
    device_.ClearCalls();
    DrawMeshHierarchy(pair, {}, View(), Projection(), c.replacements, true);
    // The replaced containers don't enter the total either. Culling is on, yet total and drawn
    // agree, since everything here lies in view.
    EXPECT_EQ(meshStats.meshesTotal, c.drawn);
    EXPECT_EQ(meshStats.meshesDrawn, c.drawn);
    EXPECT_EQ(meshStats.verticesDrawn, c.vertices);
    EXPECT_EQ(Count("DrawIndexedPrimitive("), c.drawn);
  }
}

// ---- repeated grids --------------------------------------------------------------------------

class RepeatTest : public GBufferTest {
 protected:
  // Parses the text and returns its first mesh element. The reference belongs to layout_, which
  // the next call replaces, so an element from an earlier call must not be used after that.
  const LayoutElement& Element(const std::string& xml) {
    layout_ = std::make_unique<Layout>();
    EXPECT_TRUE(layout_->ReadLayoutFromText("", "repeat.xml", xml.data(), xml.size()));
    return layout_->GetChild("mesh", 0);
  }
  std::unique_ptr<Layout> layout_;
};

TEST_F(RepeatTest, FourByThreeGridIsOneInstancedDrawOfTwelve) {
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  const LayoutElement& e = Element(
      "<fx><mesh><repeat><width>4</width><height>3</height><shader_name>g_grid</shader_name></repeat></mesh></fx>");
  pass_->SetTechnique("bump");
  // The program's name as it appears in SetProgram lines. It has to be taken here, while the plain
  // technique is running, to tell the two programs apart later.
  const std::string bumpProgram = "p" + std::to_string(device_.GetProgram().id);
  ClearMeshStatistics();
  device_.ClearCalls();
  DrawMeshRepeated(cube, {}, View(), Projection(), {}, e, false);
  EXPECT_EQ(meshStats.meshesDrawn, 12);
  EXPECT_EQ(meshStats.facesDrawn, 12 * 12);
  EXPECT_EQ(meshStats.verticesDrawn, 12 * 24);
  EXPECT_EQ(meshStats.meshesTotal, 1);
  const std::vector<std::string> draws = device_.CallsStartingWith("DrawIndexedPrimitive(");
  ASSERT_EQ(draws.size(), 1u);
  // The call itself describes one cube: a triangle list with 24 vertices and 12 triangles. The
  // twelve copies come from the stream frequencies checked next.
  EXPECT_EQ(draws[0], "DrawIndexedPrimitive(4, 0, 0, 24, 0, 12)");
  // 0x4000000C marks stream 0 as indexed data to be repeated 12 times, and 0x80000001 moves stream
  // 1 on by one element per instance. The two values of 1 put both streams back; without them
  // later plain draws would still be instanced.
  EXPECT_EQ(device_.CallsStartingWith("SetStreamSourceFreq("),
            (std::vector<std::string>{"SetStreamSourceFreq(0, 0x4000000C)", "SetStreamSourceFreq(1, 0x80000001)",
                                      "SetStreamSourceFreq(0, 0x00000001)", "SetStreamSourceFreq(1, 0x00000001)"}));
  // The parameter is the element's shader_name with "_whi" added, and it holds the columns and
  // rows.
  EXPECT_EQ(Vec("g_grid_whi"), (std::array<float, 4>{4, 3, 0, 0}));
  // The instance stream: (column / columns, row / rows), row by row.
  const std::vector<std::string> streams = device_.CallsStartingWith("SetStreamSource(1, ");
  ASSERT_EQ(streams.size(), 1u);
  unsigned id = 0, stride = 0;
  // Takes the buffer's number and the stride from the recorded line, so that the test can open the
  // very buffer that was drawn with. The stride of 16 is four floats per instance.
  ASSERT_EQ(std::sscanf(streams[0].c_str(), "SetStreamSource(1, v%u, 0, %u)", &id, &stride), 2);
  EXPECT_EQ(stride, 16u);
  void* p = nullptr;
  // A size of 0 locks the whole buffer.
  ASSERT_EQ(device_.LockVertexBuffer(gfx::VertexBufferHandle{id}, 0, 0, &p, 0), gfx::kOk);
  const float* f = static_cast<const float*>(p);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      // Cells lie row by row, four floats each: row 2, column 3 is cell 11 and starts at float 44,
      // with 0.75 and 2/3 as its coordinates.
      const float* v = f + (row * 4 + col) * 4;
      EXPECT_FLOAT_EQ(v[0], col * 0.25f) << row << "," << col;
      EXPECT_FLOAT_EQ(v[1], row / 3.0f) << row << "," << col;
      EXPECT_EQ(v[2], 0.0f);
      EXPECT_EQ(v[3], 0.0f);
    }
  device_.UnlockVertexBuffer(gfx::VertexBufferHandle{id});
  EXPECT_EQ(pass_->technique, "bump") << "the grid was drawn with the instanced variant, then back";
  const std::vector<std::string>& calls = device_.Calls();
  const auto draw = std::find_if(calls.begin(), calls.end(),
                                 [](const std::string& c) { return c.rfind("DrawIndexedPrimitive(", 0) == 0; });
  // Searches backwards for the last program set before the draw. A reverse iterator made from draw
  // starts at the element in front of it. Going by the check above there is one draw line, so draw
  // is valid here.
  const auto program = std::find_if(std::make_reverse_iterator(draw), calls.rend(),
                                    [](const std::string& c) { return c.rfind("SetProgram(p", 0) == 0; });
  ASSERT_NE(program, calls.rend());
  EXPECT_NE(*program, "SetProgram(" + bumpProgram + ")") << "the draw ran another program than bump's";
  // The plain technique's program has to be the current one again, or the next ordinary mesh would
  // be drawn with the instanced one.
  EXPECT_EQ("p" + std::to_string(device_.GetProgram().id), bumpProgram);

  // The next frame reuses the instance data.
  device_.ClearCalls();
  DrawMeshRepeated(cube, {}, View(), Projection(), {}, e, false);
  EXPECT_EQ(Count("CreateVertexBuffer"), 0);
  EXPECT_EQ(Count("CreateVertexDeclaration"), 0);
  EXPECT_EQ(Count("DrawIndexedPrimitive("), 1);
  pass_->EndTechnique();
}

TEST_F(RepeatTest, InstancedDeclarationIsTheMeshLayoutPlusTheGridCoordinate) {
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  const LayoutElement& e = Element(
      "<fx><mesh><repeat><width>2</width><height>2</height><shader_name>g_grid</shader_name></repeat></mesh></fx>");
  DrawMeshRepeated(cube, {}, View(), Projection(), {}, e, false);
  // Only the last declaration set matters, because that is the one the grid was drawn with.
  const std::vector<std::string> decls = device_.CallsStartingWith("SetVertexDeclaration(");
  ASSERT_FALSE(decls.empty());
  unsigned id = 0;
  ASSERT_EQ(std::sscanf(decls.back().c_str(), "SetVertexDeclaration(decl%u)", &id), 1);
  const auto& el = device_.GetDeclarationElements(gfx::VertexDeclHandle{id});
  // Offsets follow from the sizes before them: three floats of position put the normal at 12, its
  // three put the texture coordinate at 24, its two put the tangent at 32, and three more the
  // binormal at 44. The grid coordinate starts stream 1 and takes index 1, since the mesh already
  // uses TexCoord 0.
  struct Want {
    int stream, offset;
    gfx::DeclUsage usage;
    int index;
  } want[] = {{0, 0, gfx::DeclUsage::Position, 0}, {0, 12, gfx::DeclUsage::Normal, 0},
              {0, 24, gfx::DeclUsage::TexCoord, 0}, {0, 32, gfx::DeclUsage::Tangent, 0},
              {0, 44, gfx::DeclUsage::Binormal, 0}, {1, 0, gfx::DeclUsage::TexCoord, 1}};
  // Has to stop the test on a mismatch, as the loop reads want with the index of el.
  ASSERT_EQ(el.size(), std::size(want));
  for (size_t i = 0; i < el.size(); ++i) {
    EXPECT_EQ(el[i].stream, want[i].stream) << i;
    EXPECT_EQ(el[i].offset, want[i].offset) << i;
    EXPECT_EQ(el[i].usage, want[i].usage) << i;
    EXPECT_EQ(el[i].usageIndex, want[i].index) << i;
  }
  EXPECT_EQ(el.back().type, gfx::DeclType::Float4);
}

// A grid animated down to nothing is an ordinary state (the sample's grid at its end);
// only a size that cannot be drawn is worth a warning.
TEST_F(RepeatTest, EmptyGridsDrawNothingAndOnlyImpossibleSizesSay) {
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  std::vector<std::string> warnings;
  os::ResetWarnings();
  os::SetWarningSink([&](std::string_view l) { warnings.emplace_back(l); });
  // One empty side, two empty sides and two negative ones. -2 times -2 is 4, so a check on the
  // number of cells alone would take the last grid for a drawable one.
  const LayoutElement& e = Element(
      "<fx><mesh><repeat><width>0</width><height>3</height><shader_name>g</shader_name></repeat>"
      "<repeat><width>0</width><height>0</height><shader_name>g</shader_name></repeat>"
      "<repeat><width>-2</width><height>-2</height><shader_name>g</shader_name></repeat></mesh></fx>");
  device_.ClearCalls();
  ClearMeshStatistics();
  DrawMeshRepeated(cube, {}, View(), Projection(), {}, e, false);
  EXPECT_EQ(Count("DrawIndexedPrimitive("), 0);
  // An empty grid must not leave an instance buffer behind either.
  EXPECT_EQ(Count("CreateVertexBuffer"), 0);
  EXPECT_EQ(meshStats.meshesDrawn, 0);
  // One warning for three grids: the two with a zero side stay silent.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("repeat grid -2 x -2"), std::string::npos) << warnings[0];
}

TEST_F(RepeatTest, MeshWithoutRepeatChildrenDrawsNothing) {
  MeshEntry* cube = GetMesh(LoadMesh(kMeshes + "cube.x"));
  const LayoutElement& e = Element("<fx><mesh><file>x</file></mesh></fx>");
  device_.ClearCalls();
  ClearMeshStatistics();
  DrawMeshRepeated(cube, {}, View(), Projection(), {}, e, false);
  EXPECT_EQ(Count("DrawIndexedPrimitive("), 0);
  // The mesh is counted as offered even though no grid asks for a copy of it.
  EXPECT_EQ(meshStats.meshesTotal, 1);
  EXPECT_EQ(meshStats.meshesDrawn, 0);
}

}  // namespace
