// platform/os/read_file: whole-file reads that report instead of throwing.
//
// A path that names a directory, a device or an unreadable file gives false
// and a short reason ("is a directory", "Permission denied", ...), never an
// exception or an absurd allocation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Reads the regular file at path into out. False when it does not exist
// (*missing set, when given), is not a regular file or cannot be read;
// *reason then says why.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* reason = nullptr,
                   bool* missing = nullptr);
bool ReadWholeFile(const std::string& path, std::string& out, std::string* reason = nullptr,
                   bool* missing = nullptr);

}  // namespace os
