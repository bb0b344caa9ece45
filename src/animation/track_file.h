// animation/track_file: one small binary file per sync track.
//
// Without the editor a track's keys come from
//   <trackDirectory>/<baseName>_<track name>.track
// and the editor's save request writes every track back there. The content is
// little-endian: a signed 32-bit key count, then per key its row (int32),
// value (float32) and interpolation (one byte), with no header or padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/sync_device.h"

// The file of that track, or an empty string when the name would reach
// outside the track directory (an absolute name or a ".." component).
std::string TrackFilePath(const SyncDevice& device, const std::string& trackName);

// Decodes a track file's bytes. Returns false (and leaves `keys` empty) when
// the data is shorter than its key count says or the count is negative; keys
// are taken in file order.
bool DecodeTrackFile(const uint8_t* data, size_t size, std::vector<SyncKey>& keys);
// Brings keys taken in file order into the order a track keeps: ascending
// rows, one key per row (of keys that share a row, the one later in the file
// wins, as a later edit from the editor would). Returns how many keys were out
// of place or dropped; 0 for a file as the player writes it.
size_t SortTrackKeys(std::vector<SyncKey>& keys);
// The bytes of a track file holding these keys.
std::vector<uint8_t> EncodeTrackFile(const std::vector<SyncKey>& keys);

// Fills a new track from its file. A missing file leaves the track empty (it
// reads 0 everywhere) with a debug line; one that cannot be read or is
// shorter than its key count leaves it empty with a warning; one whose rows are
// out of order or repeated is sorted (see SortTrackKeys) with a warning.
void LoadTrackFile(const SyncDevice& device, SyncTrack& track);
// Writes every track to its file, in index order, creating the track
// directory and the subdirectories that track names need. Temporary files of
// an earlier, interrupted save are removed; every file is written under a
// temporary name first and all are renamed afterwards, so an interrupted save
// leaves each track either old or new, never truncated. A track whose file
// cannot be written is reported on standard error, naming the file; the
// others are still saved.
void SaveTracks(const SyncDevice& device);
