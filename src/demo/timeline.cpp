// demo/timeline: reading the timeline file and the per-frame passes.
#include "demo/timeline.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "animation/sync_device.h"
#include "core/shell_flags.h"
#include "data/data_pack.h"
#include "data/loaded_files.h"
#include "demo/effect_factory.h"
#include "demo/overlay.h"
#include "demo/timeline_render.h"
#include "platform/os/debug.h"
#include "platform/os/message.h"
#include "render/gbuffer.h"
#include "render/material.h"
#include "render/mesh_stats.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/shader.h"
#include "platform/os/read_file.h"

namespace {

// Removes comments from one collected line. `inBlock` carries an open /* */
// comment from line to line. The closing "*/" itself stays in the line; that
// is harmless because attributes are found by name.
std::string StripComments(const std::string& raw, bool& inBlock) {
  std::string out;
  out.reserve(raw.size());
  const size_t n = raw.size();
  for (size_t i = 0; i < n;) {
    if (inBlock) {
      if (raw[i] == '*' && i + 1 < n && raw[i + 1] == '/') {
        inBlock = false;
        out += "*/";
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (raw[i] == '/' && i + 1 < n) {
      if (raw[i + 1] == '/') break;
      if (raw[i + 1] == '*') {
        inBlock = true;
        i += 2;
        continue;
      }
    }
    out += raw[i++];
  }
  return out;
}

// A stream read of a number: leading text that forms a number is used, text
// that does not parse leaves `value` as it was.
template <class T>
void ReadNumber(const std::string& line, const char* key, T& value) {
  std::string text = ReadAttribute(line, key);
  if (text.empty()) return;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  T parsed{};
  if (in >> parsed) value = parsed;
}

// The first blank-separated word of a value.
std::string FirstWord(const std::string& value) {
  size_t start = value.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  size_t stop = value.find(' ', start);
  return value.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

}  // namespace

std::string ReadAttribute(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return {};
  size_t i = line.find('=', at);
  if (i == std::string::npos) return {};
  ++i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\n')) ++i;

  std::string value;
  bool quoted = false;
  bool cut = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\r' || c == '\n' || c == ']') break;
    if (c == '"') {
      if (quoted) break;
      quoted = true;
      continue;
    }
    if (c == ' ') {
      if (!quoted) break;
      continue;
    }
    if (value.size() < kTimelineMaxValue) {
      value += c;
    } else {
      cut = true;
    }
  }
  if (cut)
    os::DebugPrintf("Timeline value of \"%s\" longer than %zu characters cut\n", key.c_str(), kTimelineMaxValue);
  return value;
}

std::vector<std::string> SplitTimelineLines(const uint8_t* bytes, size_t size, std::vector<int>* lineNumbers,
                                            int* lastLine) {
  std::vector<std::string> lines;
  std::string raw;
  bool inBlock = false;
  bool cut = false;
  int number = 1;  // line of the file the collected text is on (CR LF is one line end)
  auto finishLine = [&] {
    if (cut) os::DebugPrintf("Timeline line longer than %zu characters cut\n", kTimelineMaxLine);
    std::string line = StripComments(raw, inBlock);
    if (!line.empty()) {
      lines.push_back(std::move(line));
      if (lineNumbers) lineNumbers->push_back(number);
    }
    raw.clear();
    cut = false;
  };
  // Every byte counts, the last one too: a line ended by the file's last byte
  // or by no line end at all is read like any other (a file written on Linux
  // ends in a single LF).
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      finishLine();
      if (c == '\n' || i + 1 >= size || bytes[i + 1] != '\n') ++number;
      continue;
    }
    if (raw.size() < kTimelineMaxLine) {
      raw += c;
    } else {
      cut = true;
    }
  }
  if (!raw.empty()) finishLine();
  if (lastLine) *lastLine = number;
  return lines;
}

bool ParseTimelineEntry(const std::string& line, TimelineEntry& entry) {
  entry = TimelineEntry{};
  entry.fx = ReadAttribute(line, "fx");
  if (entry.fx.empty()) return false;
  if (entry.fx.size() > kTimelineMaxFx) {
    os::DebugPrintf("Timeline fx value longer than %zu characters cut: %s\n", kTimelineMaxFx, entry.fx.c_str());
    entry.fx.resize(kTimelineMaxFx);
  }
  ReadNumber(line, "start", entry.start);
  ReadNumber(line, "end", entry.end);
  ReadNumber(line, "length", entry.length);
  ReadNumber(line, "clear", entry.clear);

  // Render-target index = position in this list; a key is matched as a
  // substring, so a lone rt16b1 also answers for rt16b.
  auto addTarget = [&](const std::string& key, gfx::Format format) {
    std::string name = FirstWord(ReadAttribute(line, key));
    if (!name.empty()) entry.targets.push_back({name, format});
  };
  addTarget("rt16b", gfx::Format::A16B16G16R16F);
  addTarget("rt32b", gfx::Format::A32B32G32R32F);
  for (int k = 1; k <= 7; ++k) addTarget("rt16b" + std::to_string(k), gfx::Format::A16B16G16R16F);
  for (int k = 1; k <= 7; ++k) addTarget("rt32b" + std::to_string(k), gfx::Format::A32B32G32R32F);

  entry.doubleBuffered = ReadAttribute(line, "dbuf") == "true";

  if (entry.end < -9999.0f && entry.length < -9999.0f) {
    entry.missingEnd = true;
  } else if (entry.length > -9999.0f) {
    entry.end = entry.start + entry.length;
  }
  return true;
}

Timeline::Timeline() = default;
Timeline::~Timeline() = default;

bool Timeline::Load(const std::string& requested) {
  // An empty name reloads the last file; only a new name is a new entry of
  // the loaded-file list (never the empty name itself).
  const std::string name = requested.empty() ? fileName : requested;
  if (name != fileName) RegisterLoadedFile(name, kLoadedTimeline);

  std::vector<uint8_t> data;
  if (ReadDataFile(name, data, os::kTextFileLimit) == kDataFileMissing) return false;
  fileName = name;

  std::vector<int> numbers;
  int lastLine = 1;
  size_t effectLines = 0;
  const std::vector<std::string> lines = SplitTimelineLines(data.data(), data.size(), &numbers, &lastLine);
  for (size_t i = 0; i < lines.size(); ++i) {
    TimelineEntry entry;
    if (!ParseTimelineEntry(lines[i], entry)) continue;
    entry.line = numbers[i];
    ++effectLines;
    if (entry.missingEnd)
      os::Fatal("Timeline error",
                os::Format("Error:\nYou have to specify either end or length in timeline, missing for effect file \"%s\"",
                           entry.fx.c_str()),
                0);
    CreateEntry(entry);
  }
  // A last effect line without a line end is read like any other, but it is
  // also what a file cut short looks like (its last value cut, the effects
  // after it gone), so the author is told where the file ends.
  if (effectLines > 0 && !data.empty() && data.back() != '\n' && data.back() != '\r' &&
      numbers.back() == lastLine && ReadAttribute(lines.back(), "fx").size() > 0)
    os::Warningf("%s line %d: the file ends inside this effect line (no line end after it); if the file was cut "
                 "short, its last value may be cut and the effects after it are missing",
                 name.c_str(), numbers.back());
  // Plays, but shows nothing: most likely not the timeline the author meant.
  if (effectLines == 0) os::Warningf("%s: timeline has no effect lines; nothing will be drawn", name.c_str());
  return true;
}

void Timeline::CreateEntry(const TimelineEntry& entry) {
  auto layout = std::make_unique<Layout>();
  // The timeline line is named too: a name cut short or mistyped is found
  // faster from the line that holds it.
  if (!layout->ReadLayout("", entry.fx))
    os::Fatal("Error in timeline",
              os::Format("Error:\nEffect xml file \"%s\" not found or error in parsing.%s%s\n(timeline %s, line %d)",
                         entry.fx.c_str(), layout->readError.empty() ? "" : "\n", layout->readError.c_str(),
                         fileName.c_str(), entry.line),
              -1);

  const std::string type = layout->rootType;
  // Without a type there is no class to look up; say which file and which
  // timeline line, since an empty name tells the author nothing.
  if (type.empty())
    os::Fatal("Error in timeline",
              os::Format("Error:\nEffect xml file \"%s\" has no type attribute on its root element (timeline %s, "
                         "line %d).",
                         entry.fx.c_str(), fileName.c_str(), entry.line),
              -1);
  std::unique_ptr<Effect> effect =
      CreateEffect(type, os::Format("(effect xml %s, timeline %s, line %d)", entry.fx.c_str(), fileName.c_str(),
                                    entry.line));
  if (!effect) return;

  Effect& e = *effect;
  e.layout = std::move(layout);
  e.layout->owner = &e;
  e.effectFile = entry.fx;
  e.effectType = type;
  if (syncDevice) e.onTrack = &GetTrack(*syncDevice, e.layout->layoutName + ".ON", shell.syncEditorMode);
  e.startTime = entry.start;
  e.endTime = entry.end;
  e.targets = entry.targets;
  e.doubleBuffered = entry.doubleBuffered;
  e.clearFlags = (entry.clear & 1) + (entry.clear & 2);

  effects.push_back(std::move(effect));
  e.Load();
}

void Timeline::SetTime(float now, float step) {
  for (auto& effect : effects) effect->SetTime(now, step);
}

void Timeline::UpdatePass() {
  // Camera, scene offset, lights and the mesh draw counters start every frame
  // from their defaults; the scene effects set them again as they update.
  ResetSceneState();
  ClearMeshStatistics();
  // F5: every loaded hierarchy mesh re-reads its materials when next drawn.
  if (shell.reloadRequested) RequestMaterialReload();

  // F5 and F6 say what they did, in one line each: an author who pressed a key and sees
  // the same picture needs to know whether anything was read again.
  const ShaderLoadCounts shadersBefore = Shader::Counts();
  int layoutsRead = 0;
  for (auto& effect : effects) {
    if (!effect->IsActive()) continue;
    if (shell.reloadRequested) {
      effect->ReloadLayout();
      effect->LayoutReloaded();
      ++layoutsRead;
    }
    if (shell.shaderReloadRequested) effect->ReloadShaders();
    currentEffect = effect.get();
    if (effect->IsOn()) effect->Update();
  }

  // F6 for the G-buffer pass, which no effect owns (nothing to reload before a
  // mesh effect created it).
  if (shell.shaderReloadRequested)
    if (GBufferPass* pass = GBufferPass::Existing()) pass->ReloadShader();
  if (shell.reloadRequested)
    std::fprintf(stderr, "reloaded %d effect file%s\n", layoutsRead, layoutsRead == 1 ? "" : "s");
  if (shell.shaderReloadRequested)
    std::fprintf(stderr, "%s\n", Shader::ReloadSummary(shadersBefore, Shader::Counts()).c_str());
  shell.reloadRequested = false;
  shell.shaderReloadRequested = false;
}

void Timeline::RenderPass() {
  Renderer* r = renderer && renderer->device ? renderer : nullptr;
  if (r) BeginRenderPass(*r);

  for (auto& effect : effects) {
    if (!effect->IsActive() || !effect->IsOn()) continue;
    currentEffect = effect.get();

    // Indices count every entry, so an empty name leaves its index unbound.
    const std::vector<TargetSpec>& targets = effect->Targets();
    bool anyBound = false;
    for (size_t i = 0; i < targets.size(); ++i) {
      if (targets[i].name.empty()) continue;
      if (r) BindEntryTarget(*r, targets[i], static_cast<int>(i), effect->DoubleBuffered());
      anyBound = true;
    }
    if (effect->ClearFlags() != 0 && r) ClearEntryTargets(*r, effect->ClearFlags());

    effect->Render();

    if (effect->DoubleBuffered() && r)
      for (const TargetSpec& t : targets)
        if (!t.name.empty()) SwapEntryTargets(*r, t);
    if (anyBound && r) r->RestoreBackBuffer();
  }

  if (r) DrawStatistics(*this);
}
