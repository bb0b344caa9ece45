// An error inside an included file is reported at that file and its line,
// whichever stage finds it: the preprocessor, the effect syntax or the HLSL
// compiler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fx/program_cache.h"

namespace fs = std::filesystem;

namespace {

TEST(IncludeErrors, AnErrorInAnIncludedFileNamesThatFileAndItsLine) {
  const fs::path old = fs::current_path();
  char tmpl[] = "/tmp/include_errors_test_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "shaders");
  struct Case {
    const char* what;
    const char* include;  // the error is on its line 3
  } cases[] = {
      {"hlsl", "// helper\nfloat Helper(float x)\n{ return x * undefinedThing; }\n"},
      {"effect syntax", "// helper\nfloat Helper(float x) { return x; }\ntechnique Broken { pass P0 { = ; } }\n"},
      {"#error", "// helper\nfloat Helper(float x) { return x; }\n#error the helper needs a newer file\n"},
      // Cut short inside a function: without a word the error would surface at
      // the includer's next line or at its end.
      {"cut short", "// helper\nfloat Helper(float x)\n{\n  return x"},
      {"include of a missing file", "// helper\nfloat Helper(float x) { return x; }\n#include \"nothere.h\"\n"},
  };
  fs::current_path(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir / "shaders" / "inc.h") << c.include;
    const std::string text =
        "// main\n#include \"inc.h\"\nfloat4 VS(float4 p : POSITION) : POSITION { return p; }\n"
        "float4 PS() : COLOR0 { return Helper(1); }\n"
        "technique T { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n";
    fx::ProgramCache cache;
    std::string errors;
    EXPECT_EQ(cache.GetEffect(text, "shaders/main.h", &errors), nullptr);
    EXPECT_NE(errors.find("shaders/inc.h(3): error"), std::string::npos) << errors;
  }
  // Two levels down, and the includer's own lines after an include.
  std::ofstream(dir / "shaders" / "inc.h") << "// helper\n#include \"deeper.h\"\nfloat Helper(float x) { return x; }\n";
  std::ofstream(dir / "shaders" / "deeper.h") << "// deeper\n\nfloat Deeper() { return nothingHere; }\n";
  {
    fx::ProgramCache cache;
    std::string errors;
    EXPECT_EQ(cache.GetEffect("#include \"inc.h\"\nfloat4 PS() : COLOR0 { return Deeper(); }\n"
                              "technique T { pass P0 { PixelShader = compile ps_3_0 PS(); } }\n",
                              "shaders/main.h", &errors),
              nullptr);
    EXPECT_NE(errors.find("shaders/deeper.h(3): error"), std::string::npos) << errors;
  }
  std::ofstream(dir / "shaders" / "deeper.h") << "// deeper\n\nfloat Deeper() { return 1; }\n";
  {
    fx::ProgramCache cache;
    std::string errors;
    EXPECT_EQ(cache.GetEffect("#include \"inc.h\"\n\nfloat4 PS() : COLOR0 { return missing; }\n"
                              "technique T { pass P0 { PixelShader = compile ps_3_0 PS(); } }\n",
                              "shaders/main.h", &errors),
              nullptr);
    EXPECT_NE(errors.find("shaders/main.h(3): error"), std::string::npos) << errors;
  }
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
