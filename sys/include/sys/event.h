// Events: a flag that threads wait for. A manual-reset event stays set until
// reset and releases every waiter; an auto-reset event releases one waiter and
// clears itself. Waits use real time (never the fake clock of sys/clock.h), so
// a test that drives the fake clock does not change how long threads wait for
// each other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sys {

inline constexpr uint32_t WaitInfinite = 0xFFFFFFFFu;

class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when the event was set within timeoutMs (WaitInfinite: no limit).
  bool wait(uint32_t timeoutMs);
  bool isSet() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable signalled_;
  bool manualReset_;
  bool set_;  // guarded by mutex_
};

}  // namespace sys
