// platform/os/signals: quit requests from SIGINT and SIGTERM.
#include "platform/os/signals.h"

#include <csignal>
#include <unistd.h>

namespace os {
namespace {

volatile std::sig_atomic_t g_quit = 0;
constexpr unsigned kGraceSeconds = 5;

void OnQuitSignal(int) {
  g_quit = 1;
  // SA_RESETHAND has put the default action back for a second signal; the
  // alarm's default action ends a run that never gets back to its loop.
  alarm(kGraceSeconds);
}

}  // namespace

void InstallQuitSignals() {
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction alarmAction = {};
  alarmAction.sa_handler = SIG_DFL;
  sigemptyset(&alarmAction.sa_mask);
  sigaction(SIGALRM, &alarmAction, nullptr);
}

bool QuitSignalled() { return g_quit != 0; }

}  // namespace os
