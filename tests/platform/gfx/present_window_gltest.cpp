// Present into a real window: an X server of the test's own (Xvfb) and SDL's X11 driver, the
// window's pixels read back from the server. What the window shows must be the back buffer's
// bytes, with the window framebuffer sRGB-capable as desktop visuals are.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/device_factory.h"
#include "platform/gfx/gl_device.h"
#include "platform/os/window.h"
#include "x_server.h"

// Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Shown {
  std::string error;                    // empty when the run worked
  std::vector<uint8_t> backBuffer = {};  // R, G, B, A, rows top first
  std::vector<uint8_t> window = {};      // R, G, B per window pixel, rows top first
};

// The window's pixels as the X server holds them.
std::vector<uint8_t> ReadWindow(SDL_Window* w, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  XSync(info.info.x11.display, 0);
  XImage* img = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!img) return {};
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  std::vector<uint8_t> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      out.push_back(channel(p, img->red_mask));
      out.push_back(channel(p, img->green_mask));
      out.push_back(channel(p, img->blue_mask));
    }
  XDestroyImage(img);
  return out;
}

// In a child process (SDL's video driver is chosen once per process): opens a window of
// windowSize on `display`, fills a back buffer of bufferSize with `fill`, presents it and
// reads both back.
template <typename Fill>
Shown PresentOnce(const std::string& display, int windowSize, int bufferSize, Fill fill) {
  int fds[2];
  Shown shown;
  if (pipe(fds) != 0) return {"pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto send = [&](const std::string& error, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
      std::string msg = std::to_string(error.size()) + " " + std::to_string(a.size()) + " " +
                        std::to_string(b.size()) + "\n" + error;
      msg.append(a.begin(), a.end());
      msg.append(b.begin(), b.end());
      for (size_t sent = 0; sent < msg.size();) {
        ssize_t n = write(fds[1], msg.data() + sent, msg.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      _exit(0);
    };
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!os::InitVideo(false)) send(std::string("no X11 video: ") + SDL_GetError(), {}, {});
    // What a desktop's visuals offer: the window framebuffer can encode sRGB.
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    os::WindowDesc desc;
    desc.width = windowSize;
    desc.height = windowSize;
    std::unique_ptr<os::Window> window = os::Window::Create(desc);
    if (!window) send(std::string("no window: ") + SDL_GetError(), {}, {});
    auto* sdlWindow = static_cast<SDL_Window*>(window->NativeHandle());
    SDL_ShowWindow(sdlWindow);
    gfx::PresentParameters pp;
    pp.backBufferWidth = static_cast<uint32_t>(bufferSize);
    pp.backBufferHeight = static_cast<uint32_t>(bufferSize);
    std::string error;
    std::unique_ptr<gfx::Device> device = gfx::CreateDevice(*window, pp, gfx::DeviceOptions{}, &error);
    if (!device) send("no device: " + error, {}, {});
    gfx::SurfaceHandle bb = device->GetBackBuffer();
    // Presented a few times: the window manager-less server maps the window asynchronously.
    std::vector<uint8_t> back, win;
    for (int frame = 0; frame < 3; ++frame) {
      fill(*device, bb);
      device->ReadSurface8(bb, &back);
      device->Present();
      device->WaitForGpu();
      SDL_PumpEvents();
    }
    win = ReadWindow(sdlWindow, windowSize, windowSize);
    if (win.empty()) send("the window could not be read", {}, {});
    send("", back, win);
  }
  close(fds[1]);
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  size_t nl = all.find('\n');
  if (nl == std::string::npos) return {"the child process sent nothing"};
  size_t e = 0, a = 0, b = 0;
  if (std::sscanf(all.c_str(), "%zu %zu %zu", &e, &a, &b) != 3 || all.size() != nl + 1 + e + a + b)
    return {"the child process sent a short answer"};
  shown.error = all.substr(nl + 1, e);
  shown.backBuffer.assign(all.begin() + static_cast<ptrdiff_t>(nl + 1 + e),
                          all.begin() + static_cast<ptrdiff_t>(nl + 1 + e + a));
  shown.window.assign(all.begin() + static_cast<ptrdiff_t>(nl + 1 + e + a), all.end());
  return shown;
}

class PresentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x_.Display().empty()) << "Xvfb did not start"; }
  XServer x_;
};

TEST_F(PresentWindowTest, TheWindowShowsTheBackBufferBytes) {
  // Every pixel different, dark values included (where a second sRGB encoding moves most),
  // so a flip, a shift or an encoding all show.
  constexpr int kSize = 16;
  Shown s = PresentOnce(x_.Display(), kSize, kSize, [](gfx::Device& d, gfx::SurfaceHandle bb) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        gfx::Rect r{x, y, x + 1, y + 1};
        d.ColorFill(bb, &r, gfx::ColorArgb(255, static_cast<uint32_t>(x * 16 + y), static_cast<uint32_t>(255 - x * 16),
                                           static_cast<uint32_t>(y * 16 + 3)));
      }
  });
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.backBuffer.size(), size_t{kSize * kSize * 4});
  ASSERT_EQ(s.window.size(), size_t{kSize * kSize * 3});
  int wrong = 0;
  for (int i = 0; i < kSize * kSize; ++i)
    for (int c = 0; c < 3; ++c)
      if (s.window[static_cast<size_t>(i * 3 + c)] != s.backBuffer[static_cast<size_t>(i * 4 + c)] && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << ") channel " << c << ": window "
                      << int(s.window[static_cast<size_t>(i * 3 + c)]) << ", back buffer "
                      << int(s.backBuffer[static_cast<size_t>(i * 4 + c)]);
  EXPECT_EQ(wrong, 0);
}

TEST_F(PresentWindowTest, ASmallBackBufferStretchedKeepsItsValue) {
  // 4 x 4 into 16 x 16: the stretch filters, a flat 0x80 stays 0x80.
  Shown s = PresentOnce(x_.Display(), 16, 4, [](gfx::Device& d, gfx::SurfaceHandle bb) {
    d.ColorFill(bb, nullptr, gfx::ColorArgb(255, 0x80, 0x80, 0x80));
  });
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.window.size(), size_t{16 * 16 * 3});
  for (size_t i = 0; i < s.window.size(); ++i) ASSERT_EQ(int(s.window[i]), 0x80) << "byte " << i;
}

}  // namespace
