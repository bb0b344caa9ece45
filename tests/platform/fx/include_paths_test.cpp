// #include lines of effect files written on Windows: backslashes and another case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fx/program_cache.h"

namespace fs = std::filesystem;

TEST(IncludePathsTest, WindowsIncludesFindTheFilesOnDisk) {
  const fs::path old = fs::current_path();
  char tmpl[] = "/tmp/include_paths_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "shaders" / "lib");
  std::ofstream(dir / "shaders" / "lib" / "common.h") << "float FromCommon() { return 7; }\n";
  std::ofstream(dir / "shaders" / "lib" / "more.h") << "float FromMore() { return 8; }\n";
  fs::current_path(dir);
  // The includer itself is named the Windows way; includes are read next to it.
  const std::string text = "#include \"Lib\\\\Common.H\"\n#include \"lib\\more.h\"\nfloat4 PS() : COLOR0 { return 0; }\n";
  std::string out, errors;
  const bool ok = fx::Preprocess(text, "SHADERS\\Main.fx", &out, &errors);
  fs::current_path(old);
  fs::remove_all(dir);
  ASSERT_TRUE(ok) << errors;
  EXPECT_NE(out.find("FromCommon"), std::string::npos) << out;
  EXPECT_NE(out.find("FromMore"), std::string::npos) << out;
}

// An effect that includes a file by the absolute path of its author's machine finds it by
// the trailing part beside the includer, then in the working folder.
TEST(IncludePathsTest, AbsoluteWindowsIncludesAreFoundBesideTheIncluder) {
  const fs::path old = fs::current_path();
  char tmpl[] = "/tmp/include_paths_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "shaders");
  fs::create_directories(dir / "common");
  std::ofstream(dir / "shaders" / "quad.fxh") << "float FromQuad() { return 3; }\n";
  std::ofstream(dir / "common" / "lights.fxh") << "float FromLights() { return 4; }\n";
  fs::current_path(dir);
  const std::string text =
      "#include \"F:\\dev\\demo\\Quad.fxh\"\n#include \"Z:\\\\work\\\\Common\\\\lights.fxh\"\n"
      "float4 PS() : COLOR0 { return 0; }\n";
  std::string out, errors;
  const bool ok = fx::Preprocess(text, "shaders/main.fx", &out, &errors);
  fs::current_path(old);
  fs::remove_all(dir);
  ASSERT_TRUE(ok) << errors;
  EXPECT_NE(out.find("FromQuad"), std::string::npos) << out;
  EXPECT_NE(out.find("FromLights"), std::string::npos) << out;
}
