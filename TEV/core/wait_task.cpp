// The frame clock and the three wait tasks.
//
// The frame clock is read once at the start of every frame by the game thread
// (and by TevUpdateTime on whatever thread calls it), so that all work of one
// frame sees one time; every thread reads it.
//
// A wait task is a blocking task: while it lives, the tasks after it in its
// list do not run. TevWait counts passes, TevWaitTime and TevWaitTimeEx
// compare the frame clock with the time of their first step (unsigned 32-bit
// difference, so the clock may wrap). Game thread.
#include "core/engine_state.h"
#include "sys/clock.h"
#include "core/task.h"

namespace tev {
namespace {

// TevWait's data block.
struct WaitFramesData {
  int32_t remaining;  // -1: until freed by someone else
};
static_assert(sizeof(WaitFramesData) == 4);

// TevWaitTime's data block.
struct WaitTimeData {
  uint32_t duration;
  uint32_t start;
};
static_assert(sizeof(WaitTimeData) == 8);

// TevWaitTimeEx's data block; the first word is not read.
struct WaitTimeExData {
  uint32_t unused;
  uint32_t duration;
  uint32_t start;
};
static_assert(sizeof(WaitTimeExData) == 12);

constexpr int32_t WaitUntilFreed = -1;

// Counting step. A count of -1 waits until the task is freed elsewhere; any
// other count is lowered by one and the task ends when it reaches 0. So a
// count of 0 becomes -1 and then waits like -1, and another negative count
// counts down through the smallest integer (wrapping to the largest) until
// it reaches 0.
int32_t WaitFramesStep(void* data) {
  auto* wait = static_cast<WaitFramesData*>(data);
  if (wait->remaining == WaitUntilFreed) return 0;
  wait->remaining = static_cast<int32_t>(static_cast<uint32_t>(wait->remaining) - 1u);
  if (wait->remaining == 0) TevTaskFree(nullptr);
  return 0;
}

// First step: the count is not touched; counting starts with the next pass.
int32_t WaitFramesStart(void*) {
  TevTaskChangeNext(WaitFramesStep);
  return 0;
}

bool TimeElapsed(uint32_t start, uint32_t duration) { return TevtimeGetTime() - start >= duration; }

int32_t WaitTimeStep(void* data) {
  auto* wait = static_cast<WaitTimeData*>(data);
  if (TimeElapsed(wait->start, wait->duration)) TevTaskFree(nullptr);
  return 0;
}

int32_t WaitTimeStart(void* data) {
  static_cast<WaitTimeData*>(data)->start = TevtimeGetTime();
  TevTaskChangeNext(WaitTimeStep);
  return 0;
}

int32_t WaitTimeExStep(void* data) {
  auto* wait = static_cast<WaitTimeExData*>(data);
  if (TimeElapsed(wait->start, wait->duration)) TevTaskFree(nullptr);
  return 0;
}

int32_t WaitTimeExStart(void* data) {
  static_cast<WaitTimeExData*>(data)->start = TevtimeGetTime();
  TevTaskChangeNext(WaitTimeExStep);
  return 0;
}

constexpr uint32_t WaitMode = TaskLinkAfter | TaskModeBlocking;

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI uint32_t TevUpdateTime(void) {
  uint32_t now = sys::timeMs();
  if (g_system) g_system->frameClock.store(now, std::memory_order_relaxed);
  return now;
}

TEVAPI uint32_t TevtimeGetTime(void) {
  return g_system ? g_system->frameClock.load(std::memory_order_relaxed) : 0;
}

TEVAPI TaskRecord* TevWait(int32_t frames) {
  void* data = nullptr;
  TaskRecord* task =
      TevTaskCreate(WaitFramesStart, nullptr, sizeof(WaitFramesData), &data, WaitMode, nullptr, "TevWait");
  if (task) static_cast<WaitFramesData*>(data)->remaining = frames;
  return task;
}

TEVAPI TaskRecord* TevWaitTime(uint32_t ms) {
  void* data = nullptr;
  TaskRecord* task =
      TevTaskCreate(WaitTimeStart, nullptr, sizeof(WaitTimeData), &data, WaitMode, nullptr, "TevWait");
  if (task) static_cast<WaitTimeData*>(data)->duration = ms;
  return task;
}

TEVAPI TaskRecord* TevWaitTimeEx(uint32_t ms, TaskRecord* anchor) {
  void* data = nullptr;
  TaskRecord* task = TevTaskCreate(WaitTimeExStart, nullptr, sizeof(WaitTimeExData), &data, WaitMode, anchor,
                                   "TevWaitTimeEx");
  if (task) static_cast<WaitTimeExData*>(data)->duration = ms;
  return task;
}

}  // extern "C"
