// Process clock: monotonic milliseconds truncated to 32 bits, or the fake
// clock of a test. The fake time is an atomic so engine threads can read it
// while the test thread drives it.
#include "sys/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

namespace sys {
namespace {

// Readers load g_fake with acquire and clockInstallFake stores it last with release, so a thread
// that sees the fake switched on also sees its start time.
std::atomic<bool> g_fake{false};
std::atomic<uint32_t> g_fakeNow{0};
std::mutex g_observerMutex;
// sleepMs copies the observer under the lock and calls the copy after releasing it, so an observer
// may itself call clockSetSleepObserver without deadlocking on this non-recursive mutex.
std::function<void(uint32_t)> g_sleepObserver;  // guarded by g_observerMutex
std::mutex g_localTimeMutex;
bool g_localTimeFake = false;  // guarded by g_localTimeMutex
LocalTime g_localTime{};       // guarded by g_localTimeMutex

}  // namespace

uint32_t timeMs() {
  // The 32-bit value wraps about every 49.7 days (2^32 ms), so callers should compare times by
  // unsigned difference.
  if (g_fake.load(std::memory_order_acquire)) return g_fakeNow.load(std::memory_order_acquire);
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void sleepMs(uint32_t ms) {
  if (g_fake.load(std::memory_order_acquire)) {
    // A fake sleep does not wait: it moves the shared fake time forward (wrapping modulo 2^32) for
    // every reader, then yields.
    g_fakeNow.fetch_add(ms, std::memory_order_acq_rel);
    std::function<void(uint32_t)> observer;
    {
      std::lock_guard lock(g_observerMutex);
      observer = g_sleepObserver;
    }
    if (observer) observer(ms);
    std::this_thread::yield();
    return;
  }
  // A zero-length real sleep only gives up the time slice.
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void clockInstallFake(uint32_t startMs) {
  g_fakeNow.store(startMs, std::memory_order_release);
  g_fake.store(true, std::memory_order_release);
}

void clockRemoveFake() {
  g_fake.store(false, std::memory_order_release);
  // Removing the fake also drops any sleep observer.
  clockSetSleepObserver({});
}

bool clockIsFake() { return g_fake.load(std::memory_order_acquire); }
// This changes the fake time only; until clockInstallFake runs, timeMs keeps reading the real
// clock.
void clockSetFake(uint32_t nowMs) { g_fakeNow.store(nowMs, std::memory_order_release); }
void clockAdvance(uint32_t ms) { g_fakeNow.fetch_add(ms, std::memory_order_acq_rel); }

void clockSetSleepObserver(std::function<void(uint32_t)> observer) {
  std::lock_guard lock(g_observerMutex);
  g_sleepObserver = std::move(observer);
}

LocalTime localTime() {
  {
    std::lock_guard lock(g_localTimeMutex);
    if (g_localTimeFake) return g_localTime;
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     static_cast<int32_t>(((sinceEpoch % 1000) + 1000) % 1000)};
}

void localTimeSetFake(const LocalTime& time) {
  std::lock_guard lock(g_localTimeMutex);
  g_localTime = time;
  // The fake local time is independent of the fake millisecond clock.
  g_localTimeFake = true;
}

void localTimeRemoveFake() {
  std::lock_guard lock(g_localTimeMutex);
  g_localTimeFake = false;
}

}  // namespace sys
