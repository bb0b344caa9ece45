// Keyboard through the SDL backend: virtual-key numbers and the
// "down now or pressed since the last query" answer of GetAsyncKeyState.
#include "platform/os/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/os/window.h"
#include "support/sdl_keys.h"

namespace {

TEST(VirtualKeyTest, SdlKeysMapToWindowsNumbers) {
  struct Case {
    SDL_Keycode sdl;
    int vk;
  } cases[] = {
      {SDLK_a, 0x41},      {SDLK_z, 0x5A},     {SDLK_0, 0x30},     {SDLK_9, 0x39},
      {SDLK_F1, 0x70},     {SDLK_F2, 0x71},    {SDLK_F5, 0x74},    {SDLK_F6, 0x75},
      {SDLK_F12, 0x7B},    {SDLK_LEFT, 0x25},  {SDLK_UP, 0x26},    {SDLK_RIGHT, 0x27},
      {SDLK_DOWN, 0x28},   {SDLK_SPACE, 0x20}, {SDLK_RETURN, 0x0D}, {SDLK_ESCAPE, 0x1B},
      {SDLK_KP_0, 0x60},   {SDLK_KP_9, 0x69},  {SDLK_CAPSLOCK, 0}, {SDLK_F13, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(os::VirtualKeyFromSdl(c.sdl), c.vk) << SDL_GetKeyName(c.sdl);
}

class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(os::InitVideo(true));
    os::SetInputBackend(nullptr);
    os::PumpMessages();  // start from an empty queue
    for (int vk = 0; vk < os::kVirtualKeyCount; ++vk) os::GetAsyncKeyState(vk);
  }
  static void Key(SDL_Keycode sym, bool down) { PushSdlKey(sym, down); }
};

TEST_F(SdlInputTest, AsyncKeyStateRemembersAPressUntilAsked) {
  // Pressed and released between two pumps: every query until the next pump sees it
  // (the context polls all keys, then the shell looks at Escape), then it is forgotten.
  Key(SDLK_a, true);
  Key(SDLK_a, false);
  EXPECT_FALSE(os::PumpMessages());
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_A));
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_A)) << "a second reader in the same frame";
  os::PumpMessages();
  EXPECT_FALSE(os::GetAsyncKeyState(os::VK_A));

  // A tap nobody asked about waits for its first query, however many pumps pass.
  Key(SDLK_b, true);
  Key(SDLK_b, false);
  os::PumpMessages();
  os::PumpMessages();
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_A + 1));
  os::PumpMessages();
  EXPECT_FALSE(os::GetAsyncKeyState(os::VK_A + 1));

  // Held: reported on every query until released.
  Key(SDLK_ESCAPE, true);
  os::PumpMessages();
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_ESCAPE));
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_ESCAPE));
  Key(SDLK_ESCAPE, false);
  os::PumpMessages();
  EXPECT_FALSE(os::GetAsyncKeyState(os::VK_ESCAPE)) << "the press was already reported";

  // Each key keeps its own memory; other keys stay up.
  Key(SDLK_F5, true);
  Key(SDLK_F5, false);
  Key(SDLK_SPACE, true);
  os::PumpMessages();
  EXPECT_FALSE(os::GetAsyncKeyState(os::VK_F6));
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_F5));
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_SPACE));
  Key(SDLK_SPACE, false);
  os::PumpMessages();

  // Numbers outside the 256 slots are never down (and never touch memory).
  for (int vk : {-1, 256, 100000}) EXPECT_FALSE(os::GetAsyncKeyState(vk));
}

TEST_F(SdlInputTest, AKeyUpAndDownAgainWithinOnePumpIsANewPress) {
  Key(SDLK_SPACE, true);
  os::PumpMessages();
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_SPACE));
  EXPECT_FALSE(os::PressedAfterRelease(os::VK_SPACE)) << "a first press";
  os::PumpMessages();
  EXPECT_FALSE(os::PressedAfterRelease(os::VK_SPACE)) << "held";
  Key(SDLK_SPACE, false);
  Key(SDLK_SPACE, true);
  os::PumpMessages();
  EXPECT_TRUE(os::GetAsyncKeyState(os::VK_SPACE));
  EXPECT_TRUE(os::PressedAfterRelease(os::VK_SPACE)) << "released and pressed again";
  Key(SDLK_SPACE, false);
  os::PumpMessages();
  EXPECT_FALSE(os::GetAsyncKeyState(os::VK_SPACE));
  // Tapped in two pumps in a row: the second tap is new as well.
  for (int pump = 0; pump < 2; ++pump) {
    Key(SDLK_SPACE, true);
    Key(SDLK_SPACE, false);
    os::PumpMessages();
    EXPECT_TRUE(os::GetAsyncKeyState(os::VK_SPACE)) << pump;
    EXPECT_TRUE(os::PressedAfterRelease(os::VK_SPACE)) << pump;
  }
}

TEST_F(SdlInputTest, QuitIsReportedByThePumpThatTakesIt) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_TRUE(os::PumpMessages());
  EXPECT_FALSE(os::PumpMessages());
  EXPECT_FALSE(os::HasFocus()) << "no window of ours has the keyboard";
}

}  // namespace
