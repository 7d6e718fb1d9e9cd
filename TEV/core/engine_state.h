// TevSystem: the one engine state record, created by engine initialisation and
// freed by TevUninit. Each subsystem keeps its part here; a field shared
// between threads says who writes it and what guards it.
#pragma once

#include <atomic>
#include <cstdint>

#include "TEV.h"

struct TaskRecord;

namespace tev {

struct TevSystem {
  // Live-block count of TevMemoryAlloc. Changed by the UI, game and work
  // threads; atomic.
  std::atomic<int32_t> liveBlocks{0};
  // Size of the shared load buffer, recorded when it is created.
  uint32_t loadBufferSize = 0;

  // Random table: values, size and the index of the next value. Used by the
  // game thread (and the interpreter on the work thread under RenderLock).
  int32_t* randomValues = nullptr;
  int32_t randomSize = 0;
  int32_t randomIndex = 0;

  // The engine's copy of the start-up record.
  TevSystemParameters params{};

  // Task scheduler. Used by one thread at a time, without a lock: the game
  // thread inside its task pass (under RenderLock), the UI thread at
  // initialisation and shut-down while no engine thread runs.
  TaskRecord* taskRoot = nullptr;         // not from the pool
  TaskRecord* currentTask = nullptr;      // whose callback runs, or the last one visited
  TaskRecord* defaultDataTask = nullptr;  // read by TevTaskGetTaskData(NULL)
  int32_t liveTasks = 0;
  int32_t taskPoolSize = 0;
  int32_t taskPoolCursor = 0;  // next pool record to try

  // Frame clock (milliseconds): written by the game thread at the start of
  // every frame and by TevUpdateTime on any thread; read by every thread.
  std::atomic<uint32_t> frameClock{0};
};

// The engine state, or null before initialisation and after TevUninit. Set
// and cleared on the UI thread while no engine thread runs.
extern TevSystem* g_system;

// Creates the engine state zeroed and makes it current; null when out of memory.
TevSystem* SystemCreate();
// Frees the engine state and forgets it.
void SystemDestroy();

}  // namespace tev
