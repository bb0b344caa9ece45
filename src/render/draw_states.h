// render/draw_states: the device states a textured mesh draw starts from (the mesh
// effects and the games).
#pragma once

#include "platform/gfx/device.h"

// Culling CCW, no lighting, the texture-modulate stage 0 the meshes expect, linear wrapped
// sampling, opaque blending, depth test and writes on with `zFunc`. Alpha blending stays as
// `alphaBlend` asks (the mesh effects and the ship game leave it on,
// with blend factors ONE / ZERO).
void SetMeshDrawStates(gfx::Device& d, bool alphaBlend, gfx::Cmp zFunc);

