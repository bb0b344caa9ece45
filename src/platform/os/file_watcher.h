// platform/os/file_watcher: tells which of a set of files changed on disk (inotify).
//
// Each file is watched through its folder, so a file that an editor saves by writing a new
// file and renaming it over the old one, or by removing and re-creating it, is still seen.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace os {

class FileWatcher {
 public:
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Null (and *error) when the system offers no change notification.
  static std::unique_ptr<FileWatcher> Create(std::string* error);
  // Starts watching a file (a path relative to the working directory, as the program opened
  // it). False (and *error) when its folder cannot be watched; watching the same file twice
  // is harmless.
  bool Watch(const std::string& path, std::string* error = nullptr);
  // The watched paths written, replaced or re-created since the last call, each once, in
  // the order first seen. Never blocks.
  std::vector<std::string> Poll();

 private:
  FileWatcher() = default;
  int fd_ = -1;
  std::map<std::string, int> dirWatch_;                          // folder -> watch
  std::map<int, std::map<std::string, std::string>> namesByWatch_;  // watch -> file name -> path
  std::set<std::string> watched_;
};

}  // namespace os
