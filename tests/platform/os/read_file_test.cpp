// Whole-file reads: what each failure is reported as, so callers answer the case, not a word.
#include "platform/os/read_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs each row through both overloads of ReadWholeFile, text and bytes, so the two must agree on
// result, failure case and reason.
TEST(ReadWholeFile, EachFailureIsReportedAsItsCase) {
  const fs::path dir = FreshTestDir("dp_read_file");
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "ten.txt", std::ios::binary) << "0123456789";
  std::ofstream(dir / "empty.txt", std::ios::binary);
  // The link's target is its own path, so following it never reaches a file and the open fails
  // with a link-depth error rather than "missing".
  fs::create_symlink(dir / "loop", dir / "loop");
  struct Case {
    const char* what;
    std::string path;
    // The limit is inclusive: ten bytes pass with 10 and fail with 9. In rows that succeed it
    // doubles as the expected size, so it must equal the file's length there.
    size_t maxBytes;
    bool ok;
    os::ReadFailure failure;
    const char* reasonStart;  // "" when the read succeeds
  } cases[] = {
      {"a file at its limit", (dir / "ten.txt").string(), 10, true, os::ReadFailure::kNone, ""},
      {"an empty file", (dir / "empty.txt").string(), 0, true, os::ReadFailure::kNone, ""},
      {"no such file", (dir / "none.txt").string(), 100, false, os::ReadFailure::kMissing, "No such file"},
      {"a folder of the path is a file", (dir / "ten.txt" / "x").string(), 100, false, os::ReadFailure::kMissing,
       "Not a directory"},
      {"a directory", (dir / "folder").string(), 100, false, os::ReadFailure::kNotAFile, "is a directory"},
      {"a device", "/dev/null", 100, false, os::ReadFailure::kNotAFile, "not a regular file"},
      {"a link to itself", (dir / "loop").string(), 100, false, os::ReadFailure::kUnreadable, "Too many levels"},
      {"one byte over the limit", (dir / "ten.txt").string(), 9, false, os::ReadFailure::kTooLarge,
       "10 bytes (0.0 MiB), more than the limit of 9 bytes"},
      // Sized 0 on disk, so only the read itself finds it is over the limit.
      {"a file that reads longer than its size", "/proc/self/status", 10, false, os::ReadFailure::kTooLarge,
       "grew past the size limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool bytes : {false, true}) {
      // Every output starts with a value a successful read must replace, so an output left
      // untouched shows up, such as kUnreadable where kNone is expected.
      std::string reason = "unset", text = "left over";
      std::vector<uint8_t> data = {1, 2};
      os::ReadFailure failure = os::ReadFailure::kUnreadable;
      const bool ok = bytes ? os::ReadWholeFile(c.path, data, &reason, &failure, c.maxBytes)
                            : os::ReadWholeFile(c.path, text, &reason, &failure, c.maxBytes);
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(failure, c.failure);
      if (!c.ok) {
        // rfind from position 0 can match only at the start, which makes this a prefix test; text
        // after the prefix is free to vary.
        EXPECT_EQ(reason.rfind(c.reasonStart, 0), 0u) << reason;
        EXPECT_TRUE(bytes ? data.empty() : text.empty()) << "nothing is left in the buffer after a failure";
      } else {
        EXPECT_EQ(bytes ? data.size() : text.size(), c.maxBytes);
      }
    }
  }
  // remove_all deletes the looping link itself without following it.
  fs::remove_all(dir);
}

}  // namespace
