// Parks the threads a set-up call starts, for the rest of the run.
//
// The software renderer starts a watchdog that wakes every 10 ms of real
// time to look after a full-screen window (the targets have no window). Its
// code is instrumented as the rest, so every input would be credited with as
// many rounds of its loop as fit into the time the input took, and the same
// input would reach other counts from run to run. A parked thread waits in a
// signal handler and never runs again. It is parked only once it waits in a
// timed wait (the watchdog's own), never inside a lock it might hold, and the
// targets never tear the renderer down (which would wait for the thread).
// Call it from LLVMFuzzerInitialize: what the set-up covers is not counted.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fuzz {
namespace park {

inline std::atomic<int> g_parked{0};

inline void Park(int) {
  g_parked.fetch_add(1);
  sigset_t none;
  sigfillset(&none);
  for (;;) sigsuspend(&none);
}

// The ids of the process's threads.
inline std::vector<pid_t> Threads() {
  std::vector<pid_t> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    closedir(tasks);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// True while the thread waits on a futex with a time-out: a condition
// variable's timed wait (a lock is waited for without one).
inline bool InTimedWait(pid_t id) {
  std::ifstream file("/proc/self/task/" + std::to_string(id) + "/syscall");
  std::string number, word, operation, value, timeout;
  if (!(file >> number >> word >> operation >> value >> timeout)) return false;
  return number == std::to_string(SYS_futex) && timeout != "0x0";
}

}  // namespace park

template <typename Start>
void ParkThreadsStartedBy(Start start) {
  const std::vector<pid_t> before = park::Threads();
  start();
  std::vector<pid_t> started;
  const std::vector<pid_t> after = park::Threads();
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
  if (started.empty()) return;

  const int signal = SIGRTMIN + 7;
  struct sigaction action {};
  action.sa_handler = park::Park;
  sigfillset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) std::abort();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (pid_t id : started) {
    while (!park::InTimedWait(id)) {
      if (std::chrono::steady_clock::now() > deadline) {
        std::fprintf(stderr, "fuzz: thread %d never came to a timed wait\n", static_cast<int>(id));
        std::abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int parked = park::g_parked.load();
    if (syscall(SYS_tgkill, getpid(), id, signal) != 0) std::abort();
    while (park::g_parked.load() == parked) {
      if (std::chrono::steady_clock::now() > deadline) std::abort();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace fuzz
