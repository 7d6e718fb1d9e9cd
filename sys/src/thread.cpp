// Threads over std::thread. The routine runs inside a wrapper that gives the
// thread its id before anything else, closes its message queue when the
// routine returns and then signals the end, so a thread that has ended can no
// longer receive posts.
#include "sys/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "sys/event.h"
#include "thread_internal.h"

namespace sys {
namespace {

std::atomic<ThreadId> g_nextThreadId{1};
thread_local ThreadId t_threadId = 0;
std::mutex g_failMutex;
int g_failSkip = 0;    // guarded by g_failMutex
int g_failStarts = 0;  // guarded by g_failMutex

bool injectedFailure() {
  std::lock_guard lock(g_failMutex);
  if (g_failStarts == 0) return false;
  if (g_failSkip > 0) {
    --g_failSkip;
    return false;
  }
  --g_failStarts;
  return true;
}

ThreadId allocateThreadId() { return g_nextThreadId.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

ThreadId currentThreadId() {
  if (t_threadId == 0) t_threadId = allocateThreadId();
  return t_threadId;
}

void setThreadPriority(ThreadPriority priority) {
  // Nice values relative to normal, a step or two down as the names say.
  // Lowest is not the system's idle level: a thread there (the sound
  // thread) must still get its turns while other programs keep every core
  // busy, or the sound stops.
  int nice = 0;
  switch (priority) {
    case ThreadPriority::Lowest: nice = 4; break;
    case ThreadPriority::BelowNormal: nice = 2; break;
    case ThreadPriority::Normal: nice = 0; break;
  }
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

struct Thread::State {
  std::thread thread;
  ThreadId id = 0;
  // The system's number for the thread while its routine runs, else 0.
  std::atomic<pid_t> systemId{0};
  Event ended{true};
  bool started = false;
};

Thread::Thread() : state_(std::make_shared<State>()) {}

Thread::~Thread() {
  if (!state_->started) return;
  state_->ended.wait(WaitInfinite);
  if (state_->thread.joinable()) state_->thread.join();
}

bool Thread::start(std::function<void()> routine) {
  if (state_->started) return false;
  if (injectedFailure()) return false;
  state_->id = allocateThreadId();
  std::shared_ptr<State> state = state_;
  try {
    state_->thread = std::thread([state, routine = std::move(routine)] {
      t_threadId = state->id;
      state->systemId.store(static_cast<pid_t>(syscall(SYS_gettid)));
      routine();
      state->systemId.store(0);
      detail::closeCurrentThreadQueue();
      state->ended.set();
    });
  } catch (const std::system_error&) {
    state_->id = 0;
    return false;
  }
  state_->started = true;
  return true;
}

ThreadId Thread::id() const { return state_->id; }
bool Thread::started() const { return state_->started; }
bool Thread::hasEnded() const { return state_->started && state_->ended.isSet(); }

bool Thread::wait(uint32_t timeoutMs) {
  if (!state_->started) return true;
  if (!state_->ended.wait(timeoutMs)) return false;
  if (state_->thread.joinable()) state_->thread.join();
  return true;
}

void Thread::detach() {
  if (state_->thread.joinable()) state_->thread.detach();
}

bool Thread::runQueueWait(uint64_t* nanoseconds) const {
  const pid_t systemId = state_->systemId.load();
  if (systemId == 0) return false;
  // The kernel's scheduler statistics of the thread: the time it ran, the
  // time it waited on a run queue, and its count of time slices.
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/task/%d/schedstat", static_cast<int>(systemId));
  FILE* file = std::fopen(path, "re");
  if (!file) return false;
  uint64_t ran = 0;
  uint64_t waited = 0;
  const bool read = std::fscanf(file, "%" SCNu64 " %" SCNu64, &ran, &waited) == 2;
  std::fclose(file);
  if (read) *nanoseconds = waited;
  return read;
}

void Thread::failNextStarts(int count, int skip) {
  std::lock_guard lock(g_failMutex);
  g_failStarts = count;
  g_failSkip = skip;
}

}  // namespace sys
