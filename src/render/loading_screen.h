// render/loading_screen: the picture shown while the preload list is loaded, and the
// loaders the preload calls.
#pragma once

#include <string>

// Draws the loading image (`texturePath`, may be empty) over the whole back buffer with
// the plane and presents it.
void ShowLoadingScreen(const std::string& texturePath);
// Preload of one mesh line of the preload list (a hierarchy load).
void PreloadMesh(const std::string& name);
// Preload of one image line of the preload list.
void PreloadTexture(const std::string& name);
// Presents the back buffer again, so the last picture (the loading image) stays shown.
void PresentLastPicture();
