// The demo window on SDL's offscreen driver.
#include "app/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/os/message.h"

namespace {

// The size SDL itself reports for the window (not what we asked for).
void RealSize(const os::Window& w, int* width, int* height) {
  // The native handle is the SDL_Window itself, which lets the tests ask SDL directly instead of
  // relying on the wrapper's Width() and Height().
  SDL_GetWindowSize(static_cast<SDL_Window*>(w.NativeHandle()), width, height);
}

}  // namespace

TEST(WindowTest, WindowedHasExactlyTheClientSize) {
  ASSERT_TRUE(os::InitVideo(true));
  std::unique_ptr<os::Window> w;
  ASSERT_TRUE(CreateDemoWindow(1280, 720, false, &w));
  ASSERT_NE(nullptr, w);
  int width = 0, height = 0;
  RealSize(*w, &width, &height);
  EXPECT_EQ(1280, width);
  EXPECT_EQ(720, height);
  EXPECT_EQ(1280, w->Width());
  EXPECT_EQ(720, w->Height());
  EXPECT_FALSE(w->FullScreen());
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window*>(w->NativeHandle())), "Demoplayer");
  // SDL's desktop fullscreen flag contains this bit too, so a zero result rules out both
  // fullscreen kinds.
  EXPECT_EQ(0u, SDL_GetWindowFlags(static_cast<SDL_Window*>(w->NativeHandle())) & SDL_WINDOW_FULLSCREEN);
}

TEST(WindowTest, FullScreenAtAnUnsupportedSizeEndsWithTheBox) {
  ASSERT_TRUE(os::InitVideo(true));
  // Fatal errors now arrive as exceptions, so their caption, text and code can be checked here.
  // The setting is program-wide, which is why the empty handler is installed at the end.
  os::ThrowOnFatal();
  std::unique_ptr<os::Window> w;
  try {
    CreateDemoWindow(12345, 678, true, &w);
    FAIL() << "no fatal error";
  } catch (const os::FatalError& e) {
    EXPECT_EQ("Error in changing the resolution", e.caption);
    EXPECT_EQ("Error: fullscreen mode 12345 x 678 not supported.\n", e.text);
    EXPECT_EQ(-1, e.code);
  }
  // The caller's pointer must stay empty when creation fails.
  EXPECT_EQ(nullptr, w);
  os::SetFatalHandler({});
}
