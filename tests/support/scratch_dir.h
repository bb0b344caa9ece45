// A scratch folder for the running test, below the temp directory and named
// <prefix>_<pid>_<test name>: the tests of one binary run one after another and binaries run
// in parallel, so no two running tests share one.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path TestDirPath(const std::string& prefix) {
  return std::filesystem::temp_directory_path() /
         (prefix + "_" + std::to_string(getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The test's folder, empty: made, or emptied of what an earlier run left.
inline std::filesystem::path FreshTestDir(const std::string& prefix) {
  const std::filesystem::path dir = TestDirPath(prefix);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
