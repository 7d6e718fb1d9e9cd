// Millisecond clock of the whole process: unsigned 32-bit and wrapping, read
// from a monotonic source. Tests install a fake clock; while it is installed
// timeMs() returns the fake time and sleepMs() advances it instead of sleeping,
// so frame pacing can be checked without real time passing.
#pragma once
#include <cstdint>
#include <functional>

namespace sys {

// Milliseconds since an arbitrary origin; wraps after 2^32 ms.
uint32_t timeMs();
// Sleeps for at least the given milliseconds (0 yields the processor).
void sleepMs(uint32_t ms);

// Fake clock for tests. Any thread may read it; tests drive it.
void clockInstallFake(uint32_t startMs);
void clockRemoveFake();
bool clockIsFake();
void clockSetFake(uint32_t nowMs);
void clockAdvance(uint32_t ms);
// Called with the length of every sleep taken while the fake clock is installed.
void clockSetSleepObserver(std::function<void(uint32_t ms)> observer);

// The local date and time of the wall clock (month 1-12, day 1-31).
struct LocalTime {
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t millisecond;
};
// Now, in the local time zone (localtime_r with milliseconds); the fake local
// time while a test has set one. Any thread.
LocalTime localTime();
// Fake local time for tests, apart from the millisecond clock above.
void localTimeSetFake(const LocalTime& time);
void localTimeRemoveFake();

}  // namespace sys
