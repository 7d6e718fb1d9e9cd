// Process facts from /proc, and the termination signals (see process.h).
#include "sys/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "sys/temp_folder.h"

namespace sys {

std::string executablePath() {
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void processEnd(int exitCode) {
  std::fflush(nullptr);
  // The exit handlers that would remove it do not run.
  detail::privateTempFolderRemoveAtEnd();
  _exit(exitCode);
}

namespace {

constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int TerminationSignalCount = 3;
// Which of them are caught; set before the handler is installed, read by it.
std::atomic<bool> g_caught[TerminationSignalCount] = {};

// Written by the signal handler, read by any thread: a lock-free atomic is
// safe to touch from a handler.
std::atomic<int> g_terminationSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onTerminationSignal(int signal) {
  const int savedErrno = errno;
  // The usual effect again for the next one: sigaction is async-signal-safe.
  // The three are blocked on this thread while this runs (sa_mask), so one
  // that comes meanwhile is delivered after it, and ends the process. The
  // request is recorded only afterwards: once any thread sees it, a next
  // signal ends the process.
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  sigemptyset(&usual.sa_mask);
  for (int i = 0; i < TerminationSignalCount; ++i)
    if (g_caught[i].load()) sigaction(TerminationSignals[i], &usual, nullptr);
  int none = 0;
  g_terminationSignal.compare_exchange_strong(none, signal);
  errno = savedErrno;
}

}  // namespace

void catchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  // Interrupted reads and writes go on: the program does not expect EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : TerminationSignals) sigaddset(&action.sa_mask, signal);
  for (int i = 0; i < TerminationSignalCount; ++i) {
    struct sigaction inherited {};
    if (sigaction(TerminationSignals[i], nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    g_caught[i].store(true);
    if (sigaction(TerminationSignals[i], &action, nullptr) != 0) g_caught[i].store(false);
  }
}

bool terminationRequested() { return g_terminationSignal.load(std::memory_order_relaxed) != 0 || displayLost(); }

int terminationSignal() { return g_terminationSignal.load(std::memory_order_relaxed); }

std::string terminationCause() {
  if (const int signal = terminationSignal()) return "signal " + std::to_string(signal);
  if (displayLost()) return "the display's connection was lost";
  return {};
}

}  // namespace sys
