// games/game_states: the device states both games start their drawing from.
#pragma once

#include "platform/gfx/device.h"

namespace games {

// Culling CCW, no lighting, the texture-modulate stage 0 the meshes expect, linear wrapped
// sampling, opaque blending, depth test and writes on with `zFunc`. Alpha blending stays as
// `alphaBlend` asks (the ship game leaves it on, with blend factors ONE / ZERO).
void SetGameStates(gfx::Device& d, bool alphaBlend, gfx::Cmp zFunc);

}  // namespace games
