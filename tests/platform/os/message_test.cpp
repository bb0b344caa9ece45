// Fatal errors and the debug-line sink.
#include "platform/os/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/debug.h"

namespace {

// Covers how os::Fatal ends a run and where debug lines go. ThrowOnFatal turns Fatal into an
// exception whose fields can be inspected in this process, while the real exit is watched from
// outside as a death test. The fatal handler, debug sink and verbose flag outlive a single test,
// so each test that changes them here puts them back.
TEST(FatalTest, TestHandlerSeesCaptionTextAndCode) {
  os::ThrowOnFatal();
  try {
    os::Fatal("Timeline error", "Error:\nno such effect\n", -1);
    FAIL() << "Fatal returned";
  } catch (const os::FatalError& e) {
    EXPECT_EQ(e.caption, "Timeline error");
    EXPECT_EQ(e.text, "Error:\nno such effect\n");
    EXPECT_EQ(e.code, -1);
  }
  os::SetFatalHandler(nullptr);
}

TEST(FatalDeathTest, ExitsWithTheCodeAndTheTextOnStandardError) {
  // This style starts the test program afresh for the child instead of only forking it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit status keeps the low eight bits, so -1 is seen as 255. The last case shows that a
  // handler which returns does not keep the process alive.
  struct Case {
    int code;
    int exitStatus;
    bool handlerReturns;
  } cases[] = {{-1, 255, false}, {0, 0, false}, {3, 3, true}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          os::SetBoxesEnabled(false);
          if (c.handlerReturns) os::SetFatalHandler([](const std::string&, const std::string&, int) {});
          os::Fatal("Shader error!", "Error:\nbroken.fx(3): syntax\n", c.code);
        },
        ::testing::ExitedWithCode(c.exitStatus), "Shader error!: Error:")
        << c.code;
  }
}

TEST(DebugSinkTest, LinesGoToTheSinkOrToStandardErrorOnlyWhenVerbose) {
  std::vector<std::string> lines;
  os::SetDebugSink([&](std::string_view l) { lines.emplace_back(l); });
  // Long enough to show that a formatted line is passed on whole.
  std::string longName(3000, 'n');
  os::DebugPrintf("Layout element %s not found from under element of type %s\n", longName.c_str(), "");
  os::DebugPrint("plain\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Layout element " + longName + " not found from under element of type \n");
  EXPECT_EQ(lines[1], "plain\n");
  os::SetDebugSink(nullptr);

  for (bool verbose : {false, true}) {
    os::SetDebugVerbose(verbose);
    ::testing::internal::CaptureStderr();
    os::DebugPrintf("Reading config %s\n", "config.xml");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, verbose ? "Reading config config.xml\n" : "") << verbose;
  }
  os::SetDebugVerbose(false);
}

}  // namespace
