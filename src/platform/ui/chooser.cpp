// platform/ui/chooser: the chooser window on SDL2, OpenGL 3.3 and Dear ImGui.
#include "platform/ui/chooser.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui/backends/imgui_impl_opengl3.h>
#include <imgui/backends/imgui_impl_sdl.h>

#include <deque>

#include "platform/image/image.h"
#include "platform/os/debug.h"

namespace ui {
namespace {

// Control places in dialog units (x, y, width, height) as the original dialog template has
// them; one unit is 1.5 pixels across and 1.625 down for its 8-point font.
struct Place {
  float x, y, w, h;
  Rect Pixels() const { return {x * 1.5f, y * 1.625f, w * 1.5f, h * 1.625f}; }
};
constexpr Place kResolution{5, 207, 111, 12};
constexpr Place kAspect{5, 223, 111, 12};
constexpr Place kGroup{5, 238, 108, 33};
constexpr Place kFullScreen{13, 252, 50, 9};
// Audio sits a little right of its template place: ImGui's check box is wider than the
// original's flat one, and "Fullscreen" would run into it.
constexpr Place kAudio{74, 252, 36, 9};
constexpr Place kBegin{141, 235, 110, 13};
constexpr Place kEnd{141, 254, 110, 13};

// Mouse input as the window received it. Dear ImGui needs a press and its release in
// different frames to see a click, so events are handed over one button change per frame.
struct MouseFeed {
  float x = -1e6f, y = -1e6f;
  bool down = false;
};

// Keeps the GL objects and the ImGui context of one run together, so every exit path
// releases them in the right order.
struct ChooserWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool imgui = false, sdlBackend = false, glBackend = false;
  GLuint picture = 0;

  ~ChooserWindow() {
    if (picture) glDeleteTextures(1, &picture);
    if (glBackend) ImGui_ImplOpenGL3_Shutdown();
    if (sdlBackend) ImGui_ImplSDL2_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
  }
};

void ApplyStyle() {
  ImGuiStyle& s = ImGui::GetStyle();
  ImGui::StyleColorsDark(&s);
  s.WindowPadding = ImVec2(0, 0);
  s.WindowBorderSize = 0;
  s.FrameRounding = 2;
  s.FramePadding = ImVec2(6, 4);
  s.Colors[ImGuiCol_WindowBg] = ImVec4(0.10f, 0.11f, 0.14f, 1.0f);
  s.Colors[ImGuiCol_Button] = ImVec4(0.20f, 0.24f, 0.34f, 1.0f);
  s.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.30f, 0.38f, 0.56f, 1.0f);
  s.Colors[ImGuiCol_ButtonActive] = ImVec4(0.38f, 0.48f, 0.72f, 1.0f);
  s.Colors[ImGuiCol_FrameBg] = ImVec4(0.17f, 0.19f, 0.24f, 1.0f);
  s.Colors[ImGuiCol_CheckMark] = ImVec4(0.95f, 0.75f, 0.35f, 1.0f);
}

Rect LastItemRect() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

// A drop-down list at a place; calls chosen with the entry's text when the viewer picks one.
void DropDown(const char* id, const Place& place, const std::vector<std::string>& items, int* selected,
              const std::function<void(const std::string&)>& chosen, ChooserFrame* frame) {
  Rect r = place.Pixels();
  ImGui::SetCursorPos(ImVec2(r.x, r.y));
  ImGui::SetNextItemWidth(r.w);
  const char* preview = (*selected >= 0 && *selected < static_cast<int>(items.size()))
                            ? items[static_cast<size_t>(*selected)].c_str()
                            : "";
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(r.w, 76 * 1.625f));
  bool open = ImGui::BeginCombo(id, preview);  // "##name": no label beside the list
  frame->rects[id + 2] = LastItemRect();
  if (open) {
    for (size_t i = 0; i < items.size(); ++i) {
      bool isSelected = static_cast<int>(i) == *selected;
      if (ImGui::Selectable(items[i].c_str(), isSelected)) {
        if (static_cast<int>(i) != *selected) {
          *selected = static_cast<int>(i);
          if (chosen) chosen(items[i]);
        }
      }
      frame->rects[std::string(id + 2) + ":" + std::to_string(i)] = LastItemRect();
    }
    ImGui::EndCombo();
  }
}

bool CheckBox(const char* label, const Place& place, bool* value, ChooserFrame* frame) {
  Rect r = place.Pixels();
  ImGui::SetCursorPos(ImVec2(r.x, r.y - 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(4, 2));
  bool changed = ImGui::Checkbox(label, value);
  ImGui::PopStyleVar(2);
  frame->rects[label] = LastItemRect();
  return changed;
}

bool Button(const char* label, const Place& place, ChooserFrame* frame) {
  Rect r = place.Pixels();
  ImGui::SetCursorPos(ImVec2(r.x, r.y));
  bool pressed = ImGui::Button(label, ImVec2(r.w, r.h));
  frame->rects[label] = LastItemRect();
  return pressed;
}

GLuint UploadPicture(const ChooserDesc& desc) {
  if (desc.pictureWidth <= 0 || desc.pictureHeight <= 0 ||
      desc.pictureRgba.size() < static_cast<size_t>(desc.pictureWidth) * desc.pictureHeight * 4)
    return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc.pictureWidth, desc.pictureHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, desc.pictureRgba.data());
  return tex;
}

void WriteScreenshot(const std::string& path, int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // GL rows start at the bottom; PNG rows at the top.
  std::vector<uint8_t> flipped(rgba.size());
  size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::copy_n(rgba.data() + row * (height - 1 - y), row, flipped.data() + row * y);
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  if (!image::WritePng(path, width, height, flipped.data()))
    os::DebugPrintf("chooser: could not write %s\n", path.c_str());
}

}  // namespace

int RunChooser(const ChooserDesc& desc, const ChooserEvents& events, const ChooserOptions& options) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return -1;
  ChooserWindow cw;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  cw.window = SDL_CreateWindow(desc.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kChooserWidth, kChooserHeight, SDL_WINDOW_OPENGL);
  if (!cw.window) {
    os::DebugPrintf("chooser: SDL_CreateWindow failed: %s\n", SDL_GetError());
    return -1;
  }
  cw.context = SDL_GL_CreateContext(cw.window);
  if (!cw.context) {
    os::DebugPrintf("chooser: no GL context: %s\n", SDL_GetError());
    return -1;
  }
  SDL_GL_MakeCurrent(cw.window, cw.context);
  SDL_GL_SetSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  cw.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the chooser is remembered between runs
  io.LogFilename = nullptr;
  ApplyStyle();
  cw.sdlBackend = ImGui_ImplSDL2_InitForOpenGL(cw.window, cw.context);
  cw.glBackend = cw.sdlBackend && ImGui_ImplOpenGL3_Init("#version 330");
  if (!cw.glBackend) {
    os::DebugPrintf("chooser: Dear ImGui backends failed to start\n");
    return -1;
  }
  cw.picture = UploadPicture(desc);
  if (!cw.picture && !desc.pictureRgba.empty())
    os::DebugPrintf("chooser: background picture of %dx%d has too few bytes; shown without it\n",
                    desc.pictureWidth, desc.pictureHeight);

  int resolution = desc.resolutionSelected;
  int aspect = desc.aspectSelected;
  bool fullScreen = desc.fullScreen, audio = desc.audio;
  uint32_t windowId = SDL_GetWindowID(cw.window);
  MouseFeed mouse;
  std::deque<SDL_Event> pending;
  int result = -2;
  for (int frameIndex = 0; result == -2; ++frameIndex) {
    // Events: window close and Enter decide at once; mouse changes go one per frame.
    SDL_Event e;
    while (SDL_PollEvent(&e)) pending.push_back(e);
    bool buttonChanged = false;
    while (!pending.empty() && !buttonChanged) {
      SDL_Event ev = pending.front();
      pending.pop_front();
      switch (ev.type) {
        case SDL_QUIT:
          result = 0;
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.windowID == windowId && ev.window.event == SDL_WINDOWEVENT_CLOSE) result = 0;
          break;
        case SDL_KEYDOWN:
          // Enter is the default button's key; Escape does nothing, as in the original dialog.
          if (ev.key.keysym.sym == SDLK_RETURN || ev.key.keysym.sym == SDLK_KP_ENTER) result = 1;
          break;
        case SDL_MOUSEMOTION:
          mouse.x = static_cast<float>(ev.motion.x);
          mouse.y = static_cast<float>(ev.motion.y);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (ev.button.button == SDL_BUTTON_LEFT) {
            mouse.x = static_cast<float>(ev.button.x);
            mouse.y = static_cast<float>(ev.button.y);
            mouse.down = ev.type == SDL_MOUSEBUTTONDOWN;
            buttonChanged = true;
          }
          break;
        default:
          ImGui_ImplSDL2_ProcessEvent(&ev);
          break;
      }
    }
    if (result != -2) break;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // The backend reads the pointer from SDL's own state, which synthetic and offscreen
    // events never reach; the events this window received are the truth.
    io.MousePos = ImVec2(mouse.x, mouse.y);
    io.MouseDown[0] = mouse.down;
    io.DisplaySize = ImVec2(static_cast<float>(kChooserWidth), static_cast<float>(kChooserHeight));
    ImGui::NewFrame();

    ChooserFrame frame;
    frame.frame = frameIndex;
    frame.windowId = windowId;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##chooser", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (cw.picture)
      ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(cw.picture)),
                                           ImVec2(0, 0),
                                           ImVec2(static_cast<float>(desc.pictureWidth),
                                                  static_cast<float>(desc.pictureHeight)));
    Rect g = kGroup.Pixels();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(g.x, g.y), ImVec2(g.x + g.w, g.y + g.h),
                                        IM_COL32(120, 130, 160, 255));
    DropDown("##resolution", kResolution, desc.resolutions, &resolution, events.resolutionChosen, &frame);
    DropDown("##aspect", kAspect, desc.aspects, &aspect, events.aspectChosen, &frame);
    if (CheckBox("Fullscreen", kFullScreen, &fullScreen, &frame) && events.fullScreenToggled)
      events.fullScreenToggled();
    if (CheckBox("Audio", kAudio, &audio, &frame) && events.audioToggled) events.audioToggled();
    if (Button("Begin", kBegin, &frame)) result = 1;
    if (Button("End", kEnd, &frame)) result = 0;
    ImGui::End();
    ImGui::Render();

    int fw = 0, fh = 0;
    SDL_GL_GetDrawableSize(cw.window, &fw, &fh);
    glViewport(0, 0, fw, fh);
    glClearColor(0.1f, 0.11f, 0.14f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (!options.screenshotPath.empty() && frameIndex == options.screenshotFrame)
      WriteScreenshot(options.screenshotPath, fw, fh);
    SDL_GL_SwapWindow(cw.window);
    if (options.onFrame) options.onFrame(frame);
    if (result == -2 && pending.empty()) SDL_Delay(1);
  }
  return result;
}

}  // namespace ui
