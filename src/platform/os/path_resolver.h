// platform/os/path_resolver: data-file names written on Windows opened on a case-sensitive file system.
//
// Content made on Windows names its files with backslashes ("tiny\\Tiny_skin.dds", often
// with the backslash doubled as written in .x strings) and in whatever case the author typed,
// since the file system there ignores case. Every open of a data file goes through
// ResolveDataPath, which turns such a name into the path of the file that is on disk.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// The path to open for a data file named `name`, relative to the working directory:
// - the name itself when a file of exactly that name exists;
// - otherwise, with every run of backslashes (and slashes) read as one separator and "."
//   and inner ".." components folded, the entry of each directory whose name matches the
//   component exactly, else the one that matches ignoring ASCII case (of several such
//   entries, the first in byte order);
// - for a name absolute on Windows (IsWindowsAbsolute), the longest trailing part of it
//   that exists below `nearDir` (the folder of the file that names it; empty when none),
//   else the longest that exists below the working directory, each component matched as
//   above; one warning names both the name and the file used;
// - the name unchanged when nothing matches, and for other absolute names and names whose
//   ".." leave the working directory (those are opened as given).
// Directory listings are cached and read again only when the directory has changed, so
// asking again costs no directory scan, and a file copied in later is found.
std::string ResolveDataPath(const std::string& name, const std::string& nearDir = "");

// True for "C:\...", "C:/..." (a drive letter) and "\\server\share\...".
bool IsWindowsAbsolute(const std::string& name);

// How many directory listings have been read so far (tests check that a repeated lookup
// reads none).
uint64_t DirectoryScanCount();

}  // namespace os
