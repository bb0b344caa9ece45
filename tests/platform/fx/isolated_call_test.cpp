// Work run in a child process: results come back, crashes, exits and hangs do not reach us.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "platform/fx/isolated_call.h"

namespace {

// Hands a table of jobs to fx::RunIsolated one after another and checks the status, reason and
// output of each. The jobs really fault, exit or hang, so reaching the next row is itself part of
// the proof that the test process was not harmed. Only the job that returns gives output; the
// others must leave it empty.
TEST(IsolatedCall, ResultsComeBackAndFaultsStayInTheChild) {
  struct Case {
    const char* what;
    std::function<std::string()> work;
    int timeoutMs;
    fx::IsolatedStatus status;
    const char* reason;
  } cases[] = {
      {"output larger than a pipe buffer", [] { return std::string(1 << 20, 'x') + "end"; }, 5000,
       fx::IsolatedStatus::Ok, ""},
      {"segmentation fault", [] { std::raise(SIGSEGV); return std::string("unreached"); }, 5000,
       fx::IsolatedStatus::Crashed, "signal 11"},
      {"abort", [] { std::abort(); return std::string(); }, 5000, fx::IsolatedStatus::Crashed, "signal 6"},
      {"exit with an error", [] { _exit(4); return std::string(); }, 5000, fx::IsolatedStatus::Failed, "status 4"},
      {"hang", [] { for (;;) pause(); return std::string(); }, 200, fx::IsolatedStatus::TimedOut,
       "stopped after 200 ms"},
  };
  for (const Case& c : cases) {
    fx::IsolatedResult r = fx::RunIsolated(c.work, c.timeoutMs);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.reason;
    // A substring match, so the reason may say more than the fragment in the table.
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.what << ": " << r.reason;
    if (c.status == fx::IsolatedStatus::Ok) {
      // 1 << 20 is 1048576, and the 3 is the length of "end".
      EXPECT_EQ(r.output.size(), (1u << 20) + 3) << c.what;
    } else {
      EXPECT_TRUE(r.output.empty()) << c.what;
    }
  }
}

// Whether the work runs in a child is the caller's choice, per call: work that reports
// the process it ran in shows which one it was.
TEST(IsolatedCall, RunsInThisProcessOnlyWhenAskedTo) {
  const std::string self = std::to_string(getpid());
  auto whereAmI = [] { return std::to_string(getpid()); };
  fx::IsolatedResult isolated = fx::RunIsolated(whereAmI, 5000);
  fx::IsolatedResult inProcess = fx::RunIsolated(whereAmI, 5000, false);
  ASSERT_EQ(isolated.status, fx::IsolatedStatus::Ok) << isolated.reason;
  ASSERT_EQ(inProcess.status, fx::IsolatedStatus::Ok) << inProcess.reason;
  EXPECT_NE(isolated.output, self);
  EXPECT_EQ(inProcess.output, self);
}

}  // namespace
