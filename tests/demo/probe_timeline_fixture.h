// A scratch directory holding the probe effect's XML files, a sync device and
// a clean program state: the ground of every test that loads a real timeline.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "animation/sync_device.h"
#include "core/shell_flags.h"
#include "data/loaded_files.h"
#include "demo/effect_factory.h"
#include "demo/timeline.h"
#include "effect_probe.h"
#include "layout/layout.h"
#include "platform/os/message.h"

// Moves the process into a fresh temporary directory with a copy of the fx data, so names such as
// fx/a.xml resolve there, and points the global sync device at one it owns. Derived fixtures call
// this SetUp before their own steps and this TearDown after them, because their files and tracks
// depend on both.
class ProbeTimelineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ThrowOnFatal();
    os::SetBoxesEnabled(false);
    ResetShellFlags();
    ResetLoadedFiles();
    ProbeEffect::Log().clear();
    RegisterTestEffect("probe", [] { return std::make_unique<ProbeEffect>(); });

    oldDir = std::filesystem::current_path();
    char tmpl[] = "/tmp/timeline_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::copy(std::filesystem::path(DP_TEST_DATA) / "demo" / "fx", dir / "fx", std::filesystem::copy_options::recursive);
    std::filesystem::current_path(dir);

    device = std::make_unique<SyncDevice>("sync");
    syncDevice = device.get();
    SetSyncRowSource([this] { return row; });
  }
  void TearDown() override {
    // Leaves the directory before deleting it; otherwise the next SetUp would ask for a current
    // path that no longer exists.
    std::filesystem::current_path(oldDir);
    std::filesystem::remove_all(dir);
    // The row source captured this fixture and must not outlive it.
    SetSyncRowSource(nullptr);
    syncDevice = nullptr;
    currentEffect = nullptr;
    ClearTestEffects();
    SetCreateEffectPump(nullptr);
    os::SetFatalHandler(nullptr);
    os::SetBoxesEnabled(true);
    ResetShellFlags();
    ResetLoadedFiles();
  }

  std::filesystem::path oldDir, dir;
  std::unique_ptr<SyncDevice> device;
  double row = 0.0;
  // Declared after `device`, so the effects go before the tracks they point to.
  Timeline timeline;
};
