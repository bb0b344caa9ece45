// The scratch demo directory of the scene and mesh effect tests.
#include "scene_fixture.h"

#include <stdlib.h>

#include <fstream>

#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "demo/effect_factory.h"
#include "effects/effect_classes.h"
#include "layout/layout.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "render/mesh.h"
#include "render/mesh_stats.h"
#include "render/scene_state.h"

// Runs before each test. The working directory must move to the scratch folder before anything is
// loaded, because timelines, effects and meshes are named by relative paths.
void SceneFixture::SetUp() {
  os::ThrowOnFatal();
  os::SetBoxesEnabled(false);
  ResetShellFlags();
  ResetLoadedFiles();
  RegisterEffectClasses();

  oldDir = std::filesystem::current_path();
  // mkdtemp writes the unique name into this array, so it has to be writable and not a string
  // literal.
  char tmpl[] = "/tmp/scene_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  namespace fs = std::filesystem;
  const fs::path sample = fs::path(DP_SOURCE_DIR) / "sample";
  fs::copy(sample / "shaders", dir / "shaders", fs::copy_options::recursive);
  fs::copy(sample / "images", dir / "images", fs::copy_options::recursive);
  fs::copy(fs::path(DP_TEST_DATA) / "effects" / "x", dir / "x", fs::copy_options::recursive);
  fs::current_path(dir);
  SetLoadLogPath((dir / "loadlog.txt").string());

  sync = std::make_unique<SyncDevice>("sync");
  syncDevice = sync.get();
  // Tracks are read at row 14.4 whatever time Frame is given, which lies past the row 0 key that
  // Effect sets.
  SetSyncRowSource([] { return 14.4; });

  if (gl_) {
    window = OffscreenWindow(size, size);
    ASSERT_NE(window, nullptr);
    gl = std::make_unique<GlRenderer>(*window, size, size, 1.0f);
    ASSERT_TRUE(gl->Ok());
  } else {
    render = std::make_unique<Renderer>(size, size, 1.0f, &recording, true);
    renderer = render.get();
  }
  timeline = std::make_unique<Timeline>();
  ResetSceneState();
  ClearMeshStatistics();
}

void SceneFixture::TearDown() {
  // The effects go before the renderer, which frees its G-buffer pass and meshes itself.
  timeline.reset();
  // The GL renderer was built on the window, so it goes first.
  gl.reset();
  render.reset();
  renderer = nullptr;
  window.reset();
  // The scratch folder is left before it is deleted, and later tests start from the directory this
  // one found.
  std::filesystem::current_path(oldDir);
  std::filesystem::remove_all(dir);
  SetSyncRowSource(nullptr);
  syncDevice = nullptr;
  currentEffect = nullptr;
  os::SetFatalHandler(nullptr);
  os::SetWarningSink({});
  os::SetDebugSink({});
  ResetShellFlags();
  ResetLoadedFiles();
}

void SceneFixture::Write(const std::string& path, const std::string& text) {
  const std::filesystem::path p = dir / path;
  std::filesystem::create_directories(p.parent_path());
  // Binary mode keeps the \r\n of timelines as written. The temporary stream closes at the end of
  // the statement, so the file is complete when Write returns.
  std::ofstream(p, std::ios::binary) << text;
}

// The name ties file and track together: "cam1" gives fx/cam1.xml and a key of value 1 on track
// cam1.ON.
void SceneFixture::Effect(const std::string& name, const std::string& type, const std::string& body) {
  Write("fx/" + name + ".xml", "<fx type=\"" + type + "\">" + body + "</fx>");
  SetKey(GetTrack(*sync, name + ".ON", false), {0, 1.0f, 0});
}

void SceneFixture::LoadTimeline(const std::string& lines) {
  Write("timeline.txt", lines + "\r\n");
  // A failed load ends only this helper; the calling test runs on.
  ASSERT_TRUE(timeline->Load("timeline.txt"));
}

void SceneFixture::Frame(float now) {
  // The time is set before both passes. The second argument stays 0.02 even when a test jumps from
  // 1 to 3.
  timeline->SetTime(now, 0.02f);
  timeline->UpdatePass();
  timeline->RenderPass();
}
