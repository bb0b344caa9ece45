// platform/os/path_resolver: separators and case of data-file names (see the header).
#include "platform/os/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os/debug.h"

namespace os {

namespace {

std::string FoldCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One directory's entries, valid while the directory's identity and change time stay.
struct Listing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec changed{};
  // False when the listing was read so soon after the last change that a further change
  // could still carry the same time stamp (file times tick coarsely); such a listing is
  // read again on the next lookup.
  bool settled = false;
  std::unordered_map<std::string, std::vector<std::string>> byFolded;  // each list in byte order
  std::unordered_map<std::string, bool> exact;
};

std::mutex g_lock;
std::map<std::string, Listing> g_listings;  // key: directory path as walked ("." is the working directory)
uint64_t g_scans = 0;

// Two seconds cover the coarsest file-time resolution in use (FAT).
constexpr time_t kSettleSeconds = 2;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The cached listing of `dir`, read again when the directory changed (a file was added,
// renamed or removed: its modification time moves) or is another one than before (the
// working directory moved). Null when `dir` is not a readable directory.
const Listing* ListingOf(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto it = g_listings.find(dir);
  if (it != g_listings.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
      SameTime(it->second.changed, st.st_mtim) && it->second.settled)
    return &it->second;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return nullptr;
  ++g_scans;
  Listing l;
  l.device = st.st_dev;
  l.inode = st.st_ino;
  l.changed = st.st_mtim;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  l.settled = now.tv_sec - st.st_mtim.tv_sec > kSettleSeconds;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    l.exact[name] = true;
    l.byFolded[FoldCase(name)].push_back(name);
  }
  ::closedir(d);
  for (auto& [folded, names] : l.byFolded) std::sort(names.begin(), names.end());
  return &(g_listings[dir] = std::move(l));
}

// The entries of `listing` that can stand for `component`: the exact one first, then those
// equal to it ignoring case, in byte order.
std::vector<std::string> Candidates(const Listing& listing, const std::string& component) {
  std::vector<std::string> out;
  if (listing.exact.count(component)) out.push_back(component);
  auto it = listing.byFolded.find(FoldCase(component));
  if (it != listing.byFolded.end())
    for (const std::string& n : it->second)
      if (n != component) out.push_back(n);
  return out;
}

std::string Join(const std::string& dir, const std::string& name) { return dir == "." ? name : dir + "/" + name; }

// Splits a name at its separators (runs of backslashes and slashes), dropping "." and
// folding inner ".."; false when a ".." leaves the top.
bool SplitComponents(const std::string& name, size_t from, std::vector<std::string>* parts) {
  std::string part;
  for (size_t i = from; i <= name.size(); ++i) {
    const char c = i < name.size() ? name[i] : '/';
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (part.empty() || part == ".") {
      part.clear();
      continue;
    }
    if (part == "..") {
      if (parts->empty()) return false;
      parts->pop_back();
    } else {
      parts->push_back(part);
    }
    part.clear();
  }
  return true;
}

// Walks `parts` down from directory `dir` (exact entry first, else one that matches
// ignoring case), into *found. False when some component has no entry. Holds g_lock.
bool WalkFrom(std::string dir, const std::vector<std::string>& parts, size_t first, std::string* found) {
  for (size_t i = first; i < parts.size(); ++i) {
    const Listing* listing = ListingOf(dir);
    if (!listing) return false;
    const std::vector<std::string> names = Candidates(*listing, parts[i]);
    if (names.empty()) return false;
    if (i + 1 == parts.size()) {
      *found = Join(dir, names.front());
      return true;
    }
    // Of a directory and a file that differ only in case, the walk goes on in the directory.
    std::string next;
    for (const std::string& f : names) {
      struct stat sub;
      if (::stat(Join(dir, f).c_str(), &sub) == 0 && S_ISDIR(sub.st_mode)) {
        next = Join(dir, f);
        break;
      }
    }
    if (next.empty()) return false;
    dir = next;
  }
  return false;
}

// The longest trailing part of a Windows absolute name that exists below `nearDir`, then
// below the working directory.
bool FindTrailingPart(const std::string& name, const std::string& nearDir, std::string* found) {
  // Past the drive ("C:") or the server ("\\server"): the share, when there is one, may be a
  // folder here too.
  size_t from = 2;
  if (name[0] == '\\') from = name.find_first_of("/\\", name.find_first_not_of('\\'));
  if (from == std::string::npos) return false;
  std::vector<std::string> parts;
  if (!SplitComponents(name, from, &parts) || parts.empty()) return false;
  // The folder itself may be named the Windows way too.
  std::string near = nearDir;
  while (near.size() > 1 && (near.back() == '/' || near.back() == '\\')) near.pop_back();
  if (!near.empty()) near = ResolveDataPath(near);
  std::vector<std::string> bases;
  if (!near.empty() && near != ".") bases.push_back(near);
  bases.push_back(".");
  std::lock_guard<std::mutex> lock(g_lock);
  for (const std::string& base : bases)
    for (size_t first = 0; first < parts.size(); ++first)
      if (WalkFrom(base, parts, first, found)) {
        struct stat st;
        if (::stat(found->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return true;
      }
  return false;
}

}  // namespace

bool IsWindowsAbsolute(const std::string& name) {
  if (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/') &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return true;
  // The leading pair may be doubled, as written in .x strings.
  const size_t server = name.find_first_not_of('\\');
  return server != std::string::npos && server >= 2 && server <= 4 && name[server] != '/';
}

std::string ResolveDataPath(const std::string& name, const std::string& nearDir) {
  if (name.empty()) return name;
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return name;

  if (IsWindowsAbsolute(name)) {
    std::string found;
    if (!FindTrailingPart(name, nearDir, &found)) return name;
    Warningf("Windows path \"%s\" is not on this machine; using \"%s\"", name.c_str(), found.c_str());
    return found;
  }
  // "/x" and names whose ".." leave the working directory are opened as given.
  std::vector<std::string> parts;
  if (name[0] == '/' || name[0] == '\\' || !SplitComponents(name, 0, &parts) || parts.empty() ||
      (name.size() >= 2 && name[1] == ':'))
    return name;
  std::lock_guard<std::mutex> lock(g_lock);
  std::string found;
  return WalkFrom(".", parts, 0, &found) ? found : name;
}

uint64_t DirectoryScanCount() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_scans;
}

}  // namespace os
