// app/version: what `demoplayer --version` prints.
#pragma once

#include <string>

// Two lines: the player's version (and the commit of the checkout it was built
// from, when there was one), then the versions of the libraries whose
// behaviour shows in a run: SDL (window, input, audio output), FFmpeg
// (capture) and glslang (shader compiles).
std::string VersionText();
