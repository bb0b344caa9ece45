// platform/os/read_file: whole-file reads that report instead of throwing.
//
// A path that names a directory, a device or an unreadable file gives false
// and a short reason ("is a directory", "Permission denied", ...), never an
// exception or an absurd allocation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstddef>

namespace os {

// The most a text file the author writes (timeline, effect XML, shader source,
// lists) may hold. Real ones are kilobytes; a file this large is a mistake,
// and reading it whole would take the memory of the whole machine.
constexpr size_t kTextFileLimit = size_t{64} << 20;

// Why a whole-file read failed, for callers that answer the cases differently
// (the reason text is for people, not to be searched).
enum class ReadFailure {
  kNone,        // the file was read
  kMissing,     // no such file (also when a folder of its path is none)
  kNotAFile,    // a directory, a device, a pipe
  kTooLarge,    // more than maxBytes, on disk or while being read
  kUnreadable,  // there, but open or read failed (permissions, I/O, no memory)
};

// Reads the regular file at path into out. False when it does not exist, is not a regular
// file, cannot be read or holds more than maxBytes (checked before anything is read; the
// reason then gives the file's size and the limit); *reason then says why and *failure (when
// given) which case it was.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* reason = nullptr,
                   ReadFailure* failure = nullptr, size_t maxBytes = static_cast<size_t>(-1));
bool ReadWholeFile(const std::string& path, std::string& out, std::string* reason = nullptr,
                   ReadFailure* failure = nullptr, size_t maxBytes = static_cast<size_t>(-1));
// The reason ReadWholeFile gives for a file over its limit.
std::string TooLargeReason(uint64_t size, size_t limit);

}  // namespace os
