// platform/os/read_file: POSIX reads of whole files.
#include "platform/os/read_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

template <class Buffer>
bool ReadInto(const std::string& path, Buffer& out, std::string* reason, bool* missing) {
  out.clear();
  if (missing) *missing = false;
  auto fail = [&](const char* why) {
    if (reason) *reason = why;
    out.clear();
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No such file, also when a directory of its path is none, or the
    // name is longer than any file could be.
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    return fail(std::strerror(errno));
  }
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    close(fd);
    return fail(directory ? "is a directory" : "not a regular file");
  }
  try {
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  } catch (...) {
    close(fd);
    return fail("too large to read");
  }
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return fail(std::strerror(err));
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  close(fd);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* reason, bool* missing) {
  return ReadInto(path, out, reason, missing);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* reason, bool* missing) {
  return ReadInto(path, out, reason, missing);
}

}  // namespace os
