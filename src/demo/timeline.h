// demo/timeline: the ordered effects of the demo and their per-frame passes.
//
// The timeline file is plain text, one effect per line, each line a set of
// key=value attributes found by substring (no XML parsing: lines may look
// like XML elements, but only their attributes matter). File order is the
// update and drawing order, so a later effect draws over, and reads the
// targets of, the ones before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo/effect.h"

// Longest timeline line, attribute value and fx value; longer ones are cut
// (with a debug line).
constexpr size_t kTimelineMaxLine = 2047;
constexpr size_t kTimelineMaxValue = 511;
constexpr size_t kTimelineMaxFx = 255;

// What one accepted line asks for, before any file is read.
struct TimelineEntry {
  std::string fx;       // effect XML path (never empty in a parsed entry)
  float start = 0.0f;   // seconds
  float length = 10000.0f;
  float end = 10000.0f;  // start + length unless length <= -9999
  int clear = 0;        // the raw `clear` value
  std::vector<TargetSpec> targets;
  bool doubleBuffered = false;
  bool missingEnd = false;  // both end and length below -9999: an error
  int line = 0;             // line of the timeline file, for messages (0: unknown)
};

// The value of `key` in `line`: first substring match of the key, then the
// next '=', blanks skipped, up to a blank (outside quotes), ']' or the line
// end. Quotes and blanks are never copied. At most 511 characters.
std::string ReadAttribute(const std::string& line, const std::string& key);

// Splits timeline bytes into comment-free lines; the last line counts whether
// it ends in CR, LF, CR LF or nothing. With lineNumbers, the file line (from 1)
// each returned line ends on is appended there; with lastLine, the number of
// the file's last line (the one after the last line end, 1 for no line end).
std::vector<std::string> SplitTimelineLines(const uint8_t* bytes, size_t size,
                                            std::vector<int>* lineNumbers = nullptr, int* lastLine = nullptr);

// Reads the attributes of one comment-free line; false when its fx is empty.
bool ParseTimelineEntry(const std::string& line, TimelineEntry& entry);

class Timeline {
 public:
  Timeline();
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Reads the file (loose or from the data pack) and creates its effects, in
  // order. An empty name reloads the last file. False when it cannot be read.
  bool Load(const std::string& name);
  // Hands the demo time and frame step to every effect.
  void SetTime(float now, float step);
  // Resets the scene state and the mesh counters, serves F5 (effect files and
  // materials) and F6 (shaders, the G-buffer pass's too) and updates every
  // active, switched-on effect in order.
  void UpdatePass();
  // Draws every active, switched-on effect into its targets on the renderer's
  // pool (demo/timeline_render), then the statistics overlay. Without a
  // renderer with a device the effects still draw and nothing is bound,
  // cleared, swapped or overlaid.
  void RenderPass();

  // The effects in file order.
  const std::vector<std::unique_ptr<Effect>>& Effects() const { return effects; }
  // The timeline file last loaded.
  const std::string& FileName() const { return fileName; }

 private:
  // Reads the effect's XML, creates its class, fills the entry and loads it.
  void CreateEntry(const TimelineEntry& entry);

  std::vector<std::unique_ptr<Effect>> effects;
  std::string fileName;
};
