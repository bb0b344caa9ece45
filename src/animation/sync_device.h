// animation/sync_device: named tracks of keyed values on a grid of rows.
//
// One SyncDevice owns every track. A track is created on its first request and
// filled at once, from the sync editor or from its track file; it is never
// removed. Values are read at syncRow(), which follows demo time at 14.4 rows
// per second.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Finds spans fast for any row: the keys' rows are cut into equal buckets and
// `first[b]` is the index of the first key in bucket b, so a lookup reads one
// bucket's few keys instead of searching the whole track. Built from the keys
// on the first evaluation after they changed; a lookup always checks the span
// it finds against the keys, so an index that fell out of step can cost time
// but never give a wrong value.
struct SyncTrackIndex {
  const SyncKey* data = nullptr;  // the keys it was built for
  size_t count = 0;
  int64_t base = 0;  // row of the first key
  int shift = 0;     // bucket b holds rows base + [b << shift, (b + 1) << shift)
  std::vector<uint32_t> first;
  // The span of the last lookup: playback reads rows in order, so the next
  // row is usually in it (checked before use, like everything here).
  size_t lastSpan = 0;
  bool Matches(const std::vector<SyncKey>& keys) const {
    return count == keys.size() && data == keys.data() && !first.empty();
  }
};

// A named track (such as camera.x or camera.ON) and its keys.
struct SyncTrack {
  std::string name;
  std::vector<SyncKey> keys;  // ascending row, rows unique
  // Kept in step with the keys by the functions below; code that edits
  // `keys` directly calls KeysChanged() afterwards.
  mutable SyncTrackIndex index{};
  void KeysChanged() { index.count = static_cast<size_t>(-1); }
};

// One edit of a batch: set (or overwrite) the key of a row, or delete it.
struct SyncKeyEdit {
  int row = 0;
  float value = 0.0f;
  int interpolation = 0;
  bool erase = false;
};

// The editor's three callbacks (installed by the demo context).
struct SyncCallbacks {
  void (*pause)(void* data, int flag) = nullptr;
  void (*setRow)(void* data, int row) = nullptr;
  int (*isPlaying)(void* data) = nullptr;
};

class SyncClient;     // the editor connection (animation/sync_client)
class SyncConnector;  // a connection attempt in progress (animation/sync_client)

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
  // The connection attempt under way (see SyncConnect), or none.
  std::unique_ptr<SyncConnector> connector;
  // An attempt gives up when the editor's side stays silent this long while
  // connecting or greeting, so a listener that never accepts or never answers
  // cannot hold the demo.
  int connectTimeoutMs = 2000;
  int handshakeTimeoutMs = 2000;
  // After a failed attempt the next one waits, from the shortest delay
  // doubling up to the longest, so an absent editor costs nothing per frame
  // and a starting one is still found within about a second.
  int retryDelayMinMs = 100;
  int retryDelayMaxMs = 1000;
  // Time one update may spend taking in editor data before the rest waits for
  // the next frame.
  int receiveBudgetMs = 8;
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
// Applies a batch of edits given in arrival order (a later edit of a row
// wins). The batch is sorted by row with a few linear radix passes and merged
// into the keys in one pass that moves each key at most once, so a stream of
// keys in any order costs amortised O(log n) per key instead of one insertion
// into the middle of the track each. `edits` is scratch and left empty.
void ApplyKeyEdits(SyncTrack& track, std::vector<SyncKeyEdit>& edits);

// The current sync row: the first context's demo time x 14.4 while it has a
// music player, else 0. The demo context installs the source of the time: a hook,
// because the tracks sit below the demo that keeps the clock.
double syncRow();
void SetSyncRowSource(std::function<double()> source);
