// data/loaded_files: the loaded-file registry, the preload list datafiles.txt
// and the load-time log loadlog.txt.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Who registered a name (kept, never written anywhere).
enum LoadedFileKind : int {
  kLoadedMesh = 0,
  kLoadedTexture = 1,
  kLoadedLayout = 2,
  kLoadedMusic = 3,
  kLoadedTimeline = 4,
  kLoadedOther = 5,  // the configuration file, plain meshes
};

// Records a file name; the first registration of a name keeps its kind.
void RegisterLoadedFile(const std::string& name, int kind);
// The registry in ascending byte-wise name order.
const std::map<std::string, int>& LoadedFiles();
// Replaces `path` (datafiles.txt) with every registered name, one per line.
// Nothing is written when the file cannot be created.
void WriteLoadedFileList(const std::string& path = "datafiles.txt");

// One line of the preload list and what it asks for (a line may ask for both).
struct PreloadItem {
  std::string name;
  bool mesh = false;
  bool image = false;
};
// Splits the text of datafiles.txt into the lines that load something. A
// last line without a line feed is not used; lines are cut to 1023 characters.
std::vector<PreloadItem> ParsePreloadList(const std::string& text);

// The millisecond clock loads are timed with: always the real one, so the log
// tells real load times also while a stepped clock drives the frames.
uint32_t LoadClockMs();

// Logs one timed load ("%s:%s loaded in %3.3f s\n") to the debug output and
// loadlog.txt. The first call decides, from write_load_log, whether the run
// logs at all and starts loadlog.txt with its header.
void LogLoadTime(const std::string& label, const std::string& name, uint32_t milliseconds);
// Where the load log goes (tests point it elsewhere); default "loadlog.txt".
void SetLoadLogPath(const std::string& path);

// Forgets the registry and the load-log decision (tests).
void ResetLoadedFiles();
