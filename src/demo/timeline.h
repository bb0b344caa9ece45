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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/effect.h"

class Timeline;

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
// each returned line ends on is appended there.
std::vector<std::string> SplitTimelineLines(const uint8_t* bytes, size_t size,
                                            std::vector<int>* lineNumbers = nullptr);

// Reads the attributes of one comment-free line; false when its fx is empty.
bool ParseTimelineEntry(const std::string& line, TimelineEntry& entry);

// Steps of the passes that belong to other parts of the program. Each part
// installs its own members; unset hooks do nothing.
struct TimelineHooks {
  // Start of each update pass: camera, scene offset, light list and the mesh
  // draw counters back to their defaults.
  std::function<void()> resetSceneState;
  // F5: every loaded hierarchy mesh re-reads its materials when next drawn.
  std::function<void()> reloadMaterials;
  // F6: the G-buffer pass reloads its shader.
  std::function<void()> reloadGBufferShader;

  // Render pass: clear the current target and depth and make sure the shared
  // scene target "rt16b_buffer0" exists.
  std::function<void()> beginRenderPass;
  // Binds the named target at render-target index `index` (with its "_prev"
  // twin made when double buffered).
  std::function<void(const TargetSpec& target, int index, bool doubleBuffered)> bindTarget;
  // Clears the bound targets (1 colour to 0, 2 depth to 1.0).
  std::function<void(int clearFlags)> clearTargets;
  // After a double-buffered effect drew: swap the target with its "_prev"
  // twin, so what was drawn is found under name + "_prev".
  std::function<void(const TargetSpec& target)> swapTargets;
  // Back to the back buffer after an effect that bound targets.
  std::function<void()> restoreBackBuffer;
  // The statistics overlay, after every effect has drawn.
  std::function<void(const Timeline& timeline)> drawStatistics;
};

// The hooks every timeline uses.
extern TimelineHooks timelineHooks;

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
  // Resets the scene state, serves F5/F6 and updates every active, switched-on
  // effect in order.
  void UpdatePass();
  // Draws every active, switched-on effect into its targets, then the statistics.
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
