// Locks: a recursive lock with the enter / try / leave shape that the engine's
// critical sections (render lock, sound lock, list locks) use. The owning
// thread may enter it again; each enter needs its leave.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace sys {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void enter() { mutex_.lock(); }
  bool tryEnter() { return mutex_.try_lock(); }
  void leave() { mutex_.unlock(); }

  // For std::lock_guard and std::unique_lock.
  void lock() { enter(); }
  bool try_lock() { return tryEnter(); }
  void unlock() { leave(); }

 private:
  std::recursive_mutex mutex_;
};

using LockGuard = std::lock_guard<Lock>;

// Takes lockable when it can be had within wait; false, not taken, once wait
// has passed. For the end of the process, which must not wait for ever on a
// thread that it holds or that is stuck. It tries the lock every millisecond
// rather than waiting with a time limit (try_lock_for), which the thread
// sanitizer cannot follow.
template <class Lockable>
bool tryLockWithin(Lockable& lockable, std::chrono::milliseconds wait) {
  const auto giveUp = std::chrono::steady_clock::now() + wait;
  while (!lockable.try_lock()) {
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace sys
