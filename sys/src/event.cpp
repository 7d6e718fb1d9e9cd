// Events over a mutex and a condition variable.
#include "sys/event.h"

#include <chrono>

namespace sys {

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // A manual-reset event stays set, so all waiters may pass; an auto-reset one lets only one
  // waiter through, so only one is woken.
  if (manualReset_) {
    signalled_.notify_all();
  } else {
    signalled_.notify_one();
  }
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  auto isSet = [this] { return set_; };
  if (timeoutMs == WaitInfinite) {
    signalled_.wait(lock, isSet);
  } else if (!signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return false;
  }
  // An auto-reset event is cleared, under the lock, by the waiter it let through.
  if (!manualReset_) set_ = false;
  return true;
}

bool Event::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace sys
