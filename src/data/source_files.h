// data/source_files: the shader files the demo compiled, for live reloading.
//
// Kept apart from the loaded-file registry: that one is written to the preload list, and
// shader files are never preloaded.
#pragma once

#include <string>
#include <vector>

// Records a shader file that was compiled (each name once).
void NoteShaderFile(const std::string& path);
// Every shader file noted so far, in the order first noted.
const std::vector<std::string>& ShaderFiles();
// Forgets them (tests).
void ResetShaderFiles();
