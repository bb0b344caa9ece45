// core/random: the program-wide linear congruential generator.
//
// state = state * 214013 + 2531011 (mod 2^32); a draw is (state >> 16) & 0x7FFF.
// Noise textures and game layouts are built from its exact sequence, so every
// user seeds it and draws from this one generator.
#pragma once

#include <cstdint>

// Seeds the generator.
void SeedRandom(uint32_t seed);
// Next draw, 0..32767.
int NextRandom();
