// platform/fx/isolated_call: forked child with a pipe and a deadline (see the header).
#include "platform/fx/isolated_call.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fx {

namespace {

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

IsolatedResult RunIsolated(const std::function<std::string()>& work, int timeoutMs, bool isolate) {
  IsolatedResult r;
  if (!isolate) {
    r.output = work();
    r.status = IsolatedStatus::Ok;
    return r;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    r.reason = std::string("cannot create a pipe: ") + std::strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    r.reason = std::string("cannot start the compiler process: ") + std::strerror(errno);
    return r;
  }
  if (pid == 0) {
    // The child: only this thread exists here, so it touches nothing but the work and the
    // pipe, and leaves through _exit so no exit handler of the parent's libraries runs.
    close(fds[0]);
    // Fatal signals end the child as themselves (not through a handler some library or a
    // sanitizer installed in the parent), so the parent can say what happened.
    for (int sig : {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      struct sigaction sa = {};
      sa.sa_handler = SIG_DFL;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
    std::string out = work();
    _exit(WriteAll(fds[1], out.data(), out.size()) ? 0 : 3);
  }
  close(fds[1]);
  const int64_t deadline = NowMs() + timeoutMs;
  bool timedOut = false;
  char buf[65536];
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      timedOut = true;
      break;
    }
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of the child's output
    r.output.append(buf, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    r.status = IsolatedStatus::TimedOut;
    r.reason = timeoutMs % 1000 == 0 ? "stopped after " + std::to_string(timeoutMs / 1000) + " s"
                                     : "stopped after " + std::to_string(timeoutMs) + " ms";
    r.output.clear();
  } else if (WIFSIGNALED(status)) {
    r.status = IsolatedStatus::Crashed;
    r.reason = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    r.output.clear();
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    r.status = IsolatedStatus::Failed;
    r.reason = "exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    r.output.clear();
  } else {
    r.status = IsolatedStatus::Ok;
  }
  return r;
}

}  // namespace fx
