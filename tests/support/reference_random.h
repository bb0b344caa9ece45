// The program's generator (core/random) written out again from its rule, independently of the
// player's code: tests that check what a sequence of draws made (the mixer's noise, a game's
// level, which effect drew when) compare with it.
#pragma once

#include <cstdint>

struct ReferenceRandom {
  uint32_t state;  // the seed, as SeedRandom(seed) leaves it
  // The next draw, 0 .. 32767.
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};
