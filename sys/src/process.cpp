// Process facts from /proc, the ends of the process and the termination
// signals (see process.h).
//
// Signals: the handler records each one (the first number in an atomic, and
// a note with its time on the monotonic clock written to a pipe); the
// watcher thread, started with the handler, reads the notes and ends the
// game at once on one that comes more than a second after the first. Only
// async-signal-safe calls run in the handler.
#include "sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "file_internal.h"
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
  // First, so that no atomic replacement puts a new file anywhere (the
  // temporary folder too) while the rest goes.
  detail::removeAtomicWritesUnderWay();
  // The exit handlers that would remove it do not run.
  detail::privateTempFolderRemoveAtEnd();
  _exit(exitCode);
}

namespace {

// ---- Ending at once ----

// How long the caller of endAtOnce waits for the writer: long enough for two
// small files on a busy machine, short enough that the end stays well within
// the grace session managers give after SIGTERM.
constexpr std::chrono::seconds WriterWaitCap{3};

std::atomic<EndAtOnceWriter> g_writer{nullptr};
// Set by the first call of endAtOnce; never cleared.
std::atomic<bool> g_endingAtOnce{false};
// True on the thread that ends at once and on the writer's thread: the end's
// own threads, which holdWhenEndingAtOnce lets go on.
thread_local bool t_endsAtOnce = false;

[[noreturn]] void waitForTheEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The writer's run: it finishes, or the caller stops waiting. Never destroyed
// (the process ends with _exit while the writer may still run).
struct WriterRun {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;  // guarded by mutex
};

void runWriter(EndAtOnceWriter writer) {
  static WriterRun* const run = new WriterRun;
  try {
    std::thread([writer] {
      t_endsAtOnce = true;
      writer();
      {
        std::lock_guard lock(run->mutex);
        run->done = true;
      }
      run->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: written here, without a bound.
    writer();
    return;
  }
  std::unique_lock lock(run->mutex);
  if (!run->finished.wait_for(lock, WriterWaitCap, [] { return run->done; }))
    std::fprintf(stderr, "the system files were not written within %lld s; the game ends without them\n",
                 static_cast<long long>(WriterWaitCap.count()));
}

// ---- Termination signals ----

constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Signals that come within this time of the first one are one request.
constexpr int64_t SameRequestNanoseconds = 1'000'000'000;

// Written by the signal handler, read by any thread: a lock-free atomic is
// safe to touch from a handler.
std::atomic<int> g_terminationSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The process that installed the handler, and the pipe from the handler to
// the watcher: set before the handler is installed, then only read.
pid_t g_catchingProcess = 0;
int g_notePipe[2] = {-1, -1};

// What the handler tells the watcher: one write, well under PIPE_BUF, so
// notes never interleave.
struct SignalNote {
  int32_t signal;
  int64_t nanoseconds;  // CLOCK_MONOTONIC
};

void onTerminationSignal(int signal) {
  const int savedErrno = errno;
  if (getpid() != g_catchingProcess) {
    // A child forked without exec (SDL's message box): the signal has its
    // usual effect there, once this handler returns and unblocks it.
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    sigaction(signal, &usual, nullptr);
    raise(signal);
    errno = savedErrno;
    return;
  }
  int none = 0;
  g_terminationSignal.compare_exchange_strong(none, signal);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const SignalNote note{signal, static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec};
  // A full pipe (thousands of notes unread) drops the note: the watcher has
  // enough to act on.
  (void)!write(g_notePipe[1], &note, sizeof(note));
  errno = savedErrno;
}

// A write to a connection whose other end has gone (the X server's, once the
// game's connection is killed) raises SIGPIPE, whose usual effect ends the
// process there and then, with nothing written and the temporary folder
// left. Caught by this handler, which does nothing, the write fails with
// EPIPE instead, and the connection's own error ends the game as the
// connection's loss does. A handler rather than SIG_IGN: programs the game
// starts get the usual effect back at exec.
void onBrokenPipe(int) {}

// Installs action for signal, unless the process was started with the
// signal ignored (nohup): then it stays ignored.
void catchUnlessIgnored(int signal, const struct sigaction& action) {
  struct sigaction inherited {};
  if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
  sigaction(signal, &action, nullptr);
}

// The watcher thread: the first note starts the request; one more than a
// second after it ends the game at once.
void watchSignals() {
  bool first = true;
  SignalNote request{};
  for (;;) {
    SignalNote note{};
    const ssize_t got = read(g_notePipe[0], &note, sizeof(note));
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof(note))) return;
    if (first) {
      request = note;
      first = false;
      continue;
    }
    const int64_t after = note.nanoseconds - request.nanoseconds;
    if (after <= SameRequestNanoseconds) continue;
    char why[128];
    std::snprintf(why, sizeof(why), "signal %d came %lld ms after signal %d", note.signal,
                  static_cast<long long>(after / 1'000'000), request.signal);
    endAtOnce(why);
  }
}

}  // namespace

void setEndAtOnceWriter(EndAtOnceWriter writer) { g_writer.store(writer); }

void endAtOnce(const char* why) {
  // Marked before the flag is set, so that the hold never stops this thread
  // (a later caller waits for the end anyway).
  t_endsAtOnce = true;
  if (g_endingAtOnce.exchange(true)) waitForTheEnd();
  std::fprintf(stderr, "%s; the game ends at once\n", why);
  std::fflush(stderr);
  if (EndAtOnceWriter writer = g_writer.load()) runWriter(writer);
  processEnd(0);
}

void holdWhenEndingAtOnce() {
  if (!g_endingAtOnce.load(std::memory_order_acquire) || t_endsAtOnce) return;
  waitForTheEnd();
}

bool endingAtOnce() { return g_endingAtOnce.load(std::memory_order_acquire); }

void catchTerminationSignals() {
  if (g_catchingProcess == getpid()) return;
  struct sigaction brokenPipe {};
  brokenPipe.sa_handler = onBrokenPipe;
  brokenPipe.sa_flags = SA_RESTART;
  sigemptyset(&brokenPipe.sa_mask);
  catchUnlessIgnored(SIGPIPE, brokenPipe);
  if (pipe2(g_notePipe, O_CLOEXEC) != 0) return;
  // The handler never waits for the watcher.
  fcntl(g_notePipe[1], F_SETFL, O_NONBLOCK);
  g_catchingProcess = getpid();
  // The watcher takes none of the signals itself (it is started with them
  // blocked, and keeps that mask): a handler that ran on it would write the
  // note its own read waits for, which holds only while the read is
  // interrupted for it (the thread sanitizer's runtime, for one, holds a
  // signal back until the read returns).
  sigset_t termination, before;
  sigemptyset(&termination);
  for (int signal : TerminationSignals) sigaddset(&termination, signal);
  pthread_sigmask(SIG_BLOCK, &termination, &before);
  try {
    std::thread(watchSignals).detach();
  } catch (const std::system_error&) {
    // Without the watcher a later signal is part of the first request.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  // Interrupted reads and writes go on: the program does not expect EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : TerminationSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : TerminationSignals) catchUnlessIgnored(signal, action);
}

bool terminationRequested() { return g_terminationSignal.load(std::memory_order_relaxed) != 0; }

int terminationSignal() { return g_terminationSignal.load(std::memory_order_relaxed); }

std::string terminationCause() {
  if (const int signal = terminationSignal()) return "signal " + std::to_string(signal);
  return {};
}

}  // namespace sys
