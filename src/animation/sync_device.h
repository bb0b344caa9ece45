// animation/sync_device: named tracks of keyed values on a grid of rows.
//
// One SyncDevice owns every track. A track is created on its first request and
// filled at once, from the sync editor or from its track file; it is never
// removed. Values are read at syncRow(), which follows demo time at 14.4 rows
// per second.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr double ROWS_PER_SECOND = 14.4;

// One key: row, value and the interpolation of the span after it
// (0 step, 1 linear, 2 smooth, 3 ramp).
struct SyncKey {
  int row = 0;
  float value = 0.0f;
  int interpolation = 0;
};

// A named track (such as camera.x or camera.ON) and its keys.
struct SyncTrack {
  std::string name;
  std::vector<SyncKey> keys;  // ascending row, rows unique
  // Index of the key that began the span of the last evaluation. Playback
  // reads rows in order, so the next row is usually in the same span and the
  // search can be skipped; it is only a hint and checked before use.
  mutable size_t lastSpan = 0;
};

// The editor's three callbacks (installed by the demo context).
struct SyncCallbacks {
  void (*pause)(void* data, int flag) = nullptr;
  void (*setRow)(void* data, int row) = nullptr;
  int (*isPlaying)(void* data) = nullptr;
};

class SyncClient;  // the editor connection (animation/sync_client)

// Owner of every track and of the editor connection.
class SyncDevice {
 public:
  // baseName prefixes the track file names ("sync" in the program).
  explicit SyncDevice(std::string baseName);
  ~SyncDevice();
  SyncDevice(const SyncDevice&) = delete;
  SyncDevice& operator=(const SyncDevice&) = delete;

  std::string baseName;
  // Owned tracks; the position in the list is the index the editor uses.
  std::vector<std::unique_ptr<SyncTrack>> tracks;
  const SyncCallbacks* callbacks = nullptr;  // none until the demo context installs them
  void* callbackData = nullptr;              // handed back to the callbacks
  int lastSentRow = -1;                      // last row reported to the editor
  std::unique_ptr<SyncClient> client;  // none until SyncConnect succeeds
  // Directory of the track files, relative to the working directory.
  std::string trackDirectory = "sync";
  // How long SyncConnect waits for the editor's greeting before giving up, so
  // a listener that never answers cannot freeze the demo.
  int handshakeTimeoutMs = 2000;
};

// The one device of the run. Its owner is the shell (RunShell), which creates it
// first thing at start-up and destroys it after the contexts; everything else
// only reads this pointer.
extern SyncDevice* syncDevice;

// The track of that name, or a new one appended and filled: from the editor
// (GET_TRACK with its index) when useEditor, else from its track file.
SyncTrack& GetTrack(SyncDevice& device, const std::string& name, bool useEditor);
// Value of the track at a (fractional) row.
float GetTrackValue(const SyncTrack& track, double row);
// Inserts the key at its sorted place or overwrites the key of that row.
void SetKey(SyncTrack& track, const SyncKey& key);
// Removes the key at that row, if any.
void DeleteKey(SyncTrack& track, int row);

// The current sync row: the first context's demo time x 14.4 while it has a
// music player, else 0. The demo context installs the source of the time.
double syncRow();
void SetSyncRowSource(std::function<double()> source);
