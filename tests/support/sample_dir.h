// The sample folder (shaders/, x/plane.x, images/, textures/) as the working folder for the
// life of the object: the renderer's plane, the G-buffer pass and the effects' files are
// looked up from there, as the player looks them up from the demo's folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

class InSampleDir {
 public:
  InSampleDir() {
    EXPECT_NE(getcwd(previous_, sizeof previous_), nullptr);
    EXPECT_EQ(chdir(DP_SOURCE_DIR "/sample"), 0);
  }
  ~InSampleDir() { EXPECT_EQ(chdir(previous_), 0); }
  InSampleDir(const InSampleDir&) = delete;
  InSampleDir& operator=(const InSampleDir&) = delete;

 private:
  char previous_[4096] = {};
};
