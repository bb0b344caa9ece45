// Key polling of every context and the program-wide random generator.
#include "core/context_data.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/random.h"
#include "core/shell_flags.h"
#include "platform/os/input.h"
#include "support/held_keys.h"
#include "support/idle_context.h"

namespace {

class PollingContext : public IdleContext {
 public:
  void AutoStep() override { ++autoSteps; }
  int autoSteps = 0;
};

TEST(PollKeysTest, CountsHeldPollsKeepsStateWithoutFocusAndStepsInAutoMode) {
  ResetShellFlags();
  HeldKeys keys;
  // The backend is registered by address, so it has to be unregistered before `keys` goes out of
  // scope.
  os::SetInputBackend(&keys);
  PollingContext c;
  // The steps build on one another, since the context keeps its counters between polls. A is
  // counted in step 2, frozen in step 3 without focus, and reaches 2 in step 4. A key goes back to
  // 0 only on a focused poll that finds it up, as Space does in step 4.
  struct Step {
    bool focus, autoMode;
    std::set<int> down;
    int heldSpace, heldA, downSpace;
    int autoSteps;
  } steps[] = {
      {true, false, {os::VK_SPACE}, 1, 0, 1, 0},
      {true, false, {os::VK_SPACE, os::VK_A}, 2, 1, 1, 0},
      {false, false, {}, 2, 1, 1, 0},  // without focus nothing changes
      {true, false, {os::VK_A}, 0, 2, 0, 0},
      {false, true, {}, 0, 2, 0, 1},   // auto mode steps even without focus
      {true, true, {}, 0, 0, 0, 2},
  };
  for (const Step& s : steps) {
    shell.hasFocus = s.focus;
    shell.autoMode = s.autoMode;
    keys.down = s.down;
    c.PollKeys();
    EXPECT_EQ(c.keyHeld[os::VK_SPACE], s.heldSpace);
    EXPECT_EQ(c.keyHeld[os::VK_A], s.heldA);
    EXPECT_EQ(c.keyDown[os::VK_SPACE], s.downSpace);
    EXPECT_EQ(c.autoSteps, s.autoSteps);
  }
  os::SetInputBackend(nullptr);
  ResetShellFlags();
}

TEST(RandomTest, LinearCongruentialSequence) {
  // The generator every noise texture and game layout depends on: seed 1
  // gives the classic C library sequence.
  SeedRandom(1);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(NextRandom());
  EXPECT_EQ(got, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
  SeedRandom(1234);
  int first = NextRandom();
  SeedRandom(1234);
  EXPECT_EQ(NextRandom(), first);
  // Worked through: 1234 * 214013 + 2531011 = 266623053, and shifting right by 16 gives 4068. The
  // mask keeps results within 0 to 32767.
  EXPECT_EQ(first, static_cast<int>(((1234u * 214013u + 2531011u) >> 16) & 0x7FFF));
}

}  // namespace
