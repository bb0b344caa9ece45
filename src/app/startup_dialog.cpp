// app/startup_dialog: the chooser's rules and its picture.
#include "app/startup_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dialog_picture.h"
#include "core/shell_flags.h"
#include "platform/image/image.h"
#include "platform/os/debug.h"
#include "platform/ui/chooser.h"

// Turns the display's modes and the current settings into the two lists and preselected entries of
// a chooser, then writes the viewer's picks back. RunStartupDialog builds a StartupDialogModel,
// copies its state into a ChooserDesc and routes the chooser's events to the model. The model
// keeps a reference to the caller's ShellFlags, so the settings must outlive it, and each accepted
// pick changes them at once.
const std::vector<StartupDialogModel::Aspect>& StartupDialogModel::Aspects() {
  static const std::vector<Aspect> aspects = {
      {"output 5:4", 1.25f},   {"output 4:3", 1.3333334f},  {"output 16:10", 1.6f},
      {"output 16:9", 1.7777778f}, {"output 10:16", 0.625f},
  };
  return aspects;
}

StartupDialogModel::StartupDialogModel(ShellFlags& settings, const std::vector<os::DisplayMode>& modes)
    : settings_(settings) {
  // Each 32-bit size once, in the order the display reports its modes.
  for (const os::DisplayMode& m : modes) {
    if (m.bitsPerPixel != 32) continue;
    std::string text = std::to_string(m.width) + "x" + std::to_string(m.height);
    bool known = false;
    // A size can be reported more than once, since modes may differ in other ways than width and
    // height; comparing the text keeps the first and the reported order.
    for (const std::string& r : resolutions_) known = known || r == text;
    if (!known) resolutions_.push_back(text);
  }
  // The entry that begins with the configured size; none when the display lacks it.
  std::string wanted = std::to_string(settings.windowWidth) + "x" + std::to_string(settings.windowHeight);
  for (size_t i = 0; i < resolutions_.size(); ++i) {
    if (resolutions_[i].compare(0, wanted.size(), wanted) == 0) {
      selectedResolution_ = static_cast<int>(i);
      break;
    }
  }
  // The aspect entry nearest the desktop's shape, by thresholds.
  float a = settings.desktopAspect;
  // Each limit sits a little below the shape it selects, so rounding does no harm: 1920x1080 gives
  // about 1.78 and picks 16:9, 1280x1024 gives 1.25 and picks 5:4. Only the selection is set here;
  // desktopAspect keeps its value until an entry is chosen.
  const char* pick = a > 1.7f ? "output 16:9" : a > 1.5f ? "output 16:10" : a > 1.3f ? "output 4:3"
                   : a > 1.0f ? "output 5:4" : "output 10:16";
  for (size_t i = 0; i < Aspects().size(); ++i)
    if (std::strcmp(Aspects()[i].text, pick) == 0) selectedAspect_ = static_cast<int>(i);
}

std::vector<std::string> StartupDialogModel::AspectTexts() const {
  std::vector<std::string> out;
  for (const Aspect& a : Aspects()) out.emplace_back(a.text);
  return out;
}

void StartupDialogModel::ResolutionChosen(const std::string& text) {
  // The control's text holds at most 30 characters; pieces after the second are ignored.
  std::string t = text.substr(0, 30);
  // atoi stops at the first non-digit, so "1280x720" gives 1280 here, and reading on from just
  // after the 'x' gives 720.
  int w = std::atoi(t.c_str());
  size_t x = t.find('x');
  int h = x == std::string::npos ? 0 : std::atoi(t.c_str() + x + 1);
  for (size_t i = 0; i < resolutions_.size(); ++i)
    if (resolutions_[i] == text) selectedResolution_ = static_cast<int>(i);
  if (w == 0) return;
  settings_.windowWidth = w;
  settings_.windowHeight = h;
}

void StartupDialogModel::AspectChosen(const std::string& text) {
  std::string t = text.substr(0, 30);
  // This is the search order, not the list order, so the index is looked up by name below: "output
  // 16:9" comes first here but is entry 3 of Aspects().
  static const char* const kOrder[] = {"output 16:9", "output 16:10", "output 4:3", "output 5:4", "output 10:16"};
  for (const char* name : kOrder) {
    if (t.find(name) == std::string::npos) continue;
    for (size_t i = 0; i < Aspects().size(); ++i) {
      if (std::strcmp(Aspects()[i].text, name) == 0) {
        settings_.desktopAspect = Aspects()[i].value;
        selectedAspect_ = static_cast<int>(i);
      }
    }
    return;
  }
}

void StartupDialogModel::ToggleFullScreen() { settings_.fullScreen = !settings_.fullScreen; }
void StartupDialogModel::ToggleAudio() { settings_.audioEnabled = !settings_.audioEnabled; }

std::string StartupDialogCaption() {
  return std::string(34, ' ') + "K" + std::string(12, ' ') + "O" + std::string(11, ' ') + "R";
}

int RunStartupDialog(ShellFlags& settings, const ui::ChooserOptions& options, const unsigned char* png,
                     size_t pngSize, const std::vector<os::DisplayMode>* modes) {
  // Picture and size are replaced together, so a pngSize passed with a null png is ignored.
  if (!png) {
    png = kDialogPicturePng;
    pngSize = kDialogPicturePngSize;
  }
  StartupDialogModel model(settings, modes ? *modes : os::ListDisplayModes());
  ui::ChooserDesc desc;
  desc.caption = StartupDialogCaption();
  desc.resolutions = model.Resolutions();
  desc.resolutionSelected = model.SelectedResolution();
  desc.aspects = model.AspectTexts();
  desc.aspectSelected = model.SelectedAspect();
  desc.fullScreen = settings.fullScreen;
  desc.audio = settings.audioEnabled;
  image::Image picture;
  std::string error;
  if (image::Decode(png, pngSize, &picture, &error)) {
    desc.pictureWidth = picture.width;
    desc.pictureHeight = picture.height;
    desc.pictureRgba.resize(picture.bgra.size());
    // Swaps the blue and red bytes of each pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255. The
    // bound i + 3 keeps all four reads inside the buffer.
    for (size_t i = 0; i + 3 < picture.bgra.size(); i += 4) {
      desc.pictureRgba[i] = picture.bgra[i + 2];
      desc.pictureRgba[i + 1] = picture.bgra[i + 1];
      desc.pictureRgba[i + 2] = picture.bgra[i];
      desc.pictureRgba[i + 3] = picture.bgra[i + 3];
    }
  } else {
    os::DebugPrintf("startup dialog: picture not readable (%s); shown without it\n", error.c_str());
  }
  ui::ChooserEvents events;
  // The handlers hold the local model by reference, so they are valid only until this function
  // returns. Nothing here restores the settings afterwards, so edits stay even when the result is
  // 0.
  events.resolutionChosen = [&](const std::string& t) { model.ResolutionChosen(t); };
  events.aspectChosen = [&](const std::string& t) { model.AspectChosen(t); };
  events.fullScreenToggled = [&] { model.ToggleFullScreen(); };
  events.audioToggled = [&] { model.ToggleAudio(); };
  return ui::RunChooser(desc, events, options);
}
