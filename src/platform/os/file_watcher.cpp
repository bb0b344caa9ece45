// platform/os/file_watcher: inotify on the folders of the watched files.
#include "platform/os/file_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace os {

// Turns inotify events on folders back into the file paths the caller registered. Create opens one
// non-blocking descriptor, Watch adds a folder and records which names in it matter, and Poll
// drains the events and looks each up by watch number, then name. Closing the descriptor drops its
// watches too.
FileWatcher::~FileWatcher() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<FileWatcher> FileWatcher::Create(std::string* error) {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::string("no file change notification: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<FileWatcher> w(new FileWatcher());
  w->fd_ = fd;
  return w;
}

bool FileWatcher::Watch(const std::string& path, std::string* error) {
  if (watched_.count(path)) return true;
  std::filesystem::path p(path);
  // "fx/a.txt" splits into "fx" and "a.txt"; a bare "a.txt" has no parent, so its folder is ".".
  std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  std::string name = p.filename().string();
  auto it = dirWatch_.find(dir);
  int wd;
  if (it == dirWatch_.end()) {
    // Writes that end (an editor's save), and files that arrive by rename or anew.
    wd = inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    if (wd < 0) {
      if (error) *error = "cannot watch " + dir + ": " + std::strerror(errno);
      return false;
    }
    dirWatch_[dir] = wd;
  } else {
    wd = it->second;
  }
  namesByWatch_[wd][name] = path;
  watched_.insert(path);
  return true;
}

std::vector<std::string> FileWatcher::Poll() {
  std::vector<std::string> changed;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;  // EAGAIN: nothing more for now
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Records vary in length, since the name follows the fixed header; stepping here, before the
      // checks below, lets each continue move on to the next record.
      p += sizeof(inotify_event) + e->len;
      // Without a name the event concerns the folder itself.
      if (e->len == 0) continue;
      auto names = namesByWatch_.find(e->wd);
      if (names == namesByWatch_.end()) continue;
      auto file = names->second.find(e->name);
      if (file == names->second.end()) continue;
      bool seen = false;
      for (const std::string& c : changed) seen = seen || c == file->second;
      if (!seen) changed.push_back(file->second);
    }
  }
  return changed;
}

}  // namespace os
