// app/startup_dialog: the chooser shown before the window opens (resolution, output aspect,
// full screen, audio; "Begin" or "End").
//
// StartupDialogModel holds the lists, the selection rules and the settings the dialog
// edits, apart from any window, so every rule is testable without a display. The window
// itself is ui::RunChooser; RunStartupDialog joins the two.
#pragma once

#include <string>
#include <vector>

#include "platform/os/display_modes.h"
#include "platform/ui/chooser.h"

struct ShellFlags;

class StartupDialogModel {
 public:
  // The output-aspect entries in list order, with the aspect each stands for.
  struct Aspect {
    const char* text;
    float value;
  };
  static const std::vector<Aspect>& Aspects();

  // Fills the lists from the display's modes and selects the entries the settings name.
  StartupDialogModel(ShellFlags& settings, const std::vector<os::DisplayMode>& modes);

  const std::vector<std::string>& Resolutions() const { return resolutions_; }
  std::vector<std::string> AspectTexts() const;
  int SelectedResolution() const { return selectedResolution_; }  // -1: none
  int SelectedAspect() const { return selectedAspect_; }

  // The viewer picked a resolution entry: "<width>x<height>" sets the window size; a text
  // whose first number is 0 (or absent) changes nothing.
  void ResolutionChosen(const std::string& text);
  // The viewer picked an aspect entry: desktopAspect becomes the first entry it contains.
  void AspectChosen(const std::string& text);
  void ToggleFullScreen();
  void ToggleAudio();

 private:
  ShellFlags& settings_;
  std::vector<std::string> resolutions_;
  int selectedResolution_ = -1;
  int selectedAspect_ = -1;
};

// The dialog's caption: the title word with its letters spread out.
std::string StartupDialogCaption();

// Shows the dialog on the main display and edits the settings as the viewer acts.
// 1 for "Begin", 0 for "End" (or a closed window), -1 when no dialog could be shown
// (start-up goes on with the settings as they are). What a test may replace: the picture
// (the program's own unless png is given; one that cannot be decoded is left out) and the
// display's modes (the main display's unless modes is given).
int RunStartupDialog(ShellFlags& settings, const ui::ChooserOptions& options = {},
                     const unsigned char* png = nullptr, size_t pngSize = 0,
                     const std::vector<os::DisplayMode>* modes = nullptr);
