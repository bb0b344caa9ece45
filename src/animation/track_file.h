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
// The bytes of a track file holding these keys.
std::vector<uint8_t> EncodeTrackFile(const std::vector<SyncKey>& keys);

// Fills a new track from its file. A missing, unreadable or short file leaves
// the track empty (it reads 0 everywhere) and writes a debug line.
void LoadTrackFile(const SyncDevice& device, SyncTrack& track);
// Writes every track to its file, in index order. Each file is written under a
// temporary name and renamed over the old one, so an interrupted save never
// leaves a truncated file. A track whose file cannot be written is skipped
// with a debug line; the others are still saved.
void SaveTracks(const SyncDevice& device);
