// platform/os/read_file: POSIX reads of whole files.
#include "platform/os/read_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

// Shared body of both ReadWholeFile overloads; Buffer needs only clear, reserve, size, end and a
// range insert, which vector and string both have. Each exit after a successful open closes fd by
// hand, so a new return must do so too.
template <class Buffer>
bool ReadInto(const std::string& path, Buffer& out, std::string* reason, ReadFailure* failure, size_t maxBytes) {
  out.clear();
  if (failure) *failure = ReadFailure::kNone;
  // Empties out as well, so a failure midway never leaves the caller a partial file.
  auto fail = [&](ReadFailure kind, const std::string& why) {
    if (reason) *reason = why;
    if (failure) *failure = kind;
    out.clear();
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // No such file, also when a directory of its path is none, or the
    // name is longer than any file could be.
    const int err = errno;
    const bool absent = err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG;
    return fail(absent ? ReadFailure::kMissing : ReadFailure::kUnreadable, std::strerror(err));
  }
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    close(fd);
    return fail(ReadFailure::kNotAFile, directory ? "is a directory" : "not a regular file");
  }
  // The sign test comes first because a negative st_size would turn into a huge unsigned value.
  if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
    close(fd);
    return fail(ReadFailure::kTooLarge, TooLargeReason(static_cast<uint64_t>(st.st_size), maxBytes));
  }
  try {
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  } catch (...) {
    close(fd);
    return fail(ReadFailure::kUnreadable, "too large to read");
  }
  char chunk[65536];
  // Reads until read returns 0 instead of relying on st_size, which is 0 for some files that do
  // have content, such as those in /proc.
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      int err = errno;
      close(fd);
      return fail(ReadFailure::kUnreadable, std::strerror(err));
    }
    if (n == 0) break;
    // A file that grows while it is read is held to the limit too.
    if (static_cast<size_t>(n) > maxBytes - out.size()) {
      close(fd);
      return fail(ReadFailure::kTooLarge, "grew past the size limit while being read");
    }
    // The check above keeps out.size() at or below maxBytes, so its subtraction cannot wrap, while
    // a sum could with the default limit.
    out.insert(out.end(), chunk, chunk + n);
  }
  close(fd);
  return true;
}

}  // namespace

std::string TooLargeReason(uint64_t size, size_t limit) {
  auto mib = [](uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
  char text[160];
  // For size 70000000 and limit 67108864 this gives "70000000 bytes (66.8 MiB), more than the
  // limit of 67108864 bytes (64 MiB)".
  std::snprintf(text, sizeof text, "%llu bytes (%.1f MiB), more than the limit of %zu bytes (%.0f MiB)",
                static_cast<unsigned long long>(size), mib(size), limit, mib(limit));
  return text;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* reason, ReadFailure* failure,
                   size_t maxBytes) {
  return ReadInto(path, out, reason, failure, maxBytes);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* reason, ReadFailure* failure,
                   size_t maxBytes) {
  return ReadInto(path, out, reason, failure, maxBytes);
}

}  // namespace os
