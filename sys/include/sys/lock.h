// Locks: a recursive lock with the enter / try / leave shape that the engine's
// critical sections (render lock, sound lock, list locks) use. The owning
// thread may enter it again; each enter needs its leave.
#pragma once

#include <mutex>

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

}  // namespace sys
