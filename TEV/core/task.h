// The task scheduler: the task record, its pool and the operations other
// engine subsystems use (engine initialisation and shut-down, the game
// thread's frame, frame animations).
//
// The scheduler has no lock of its own. It runs on the game thread inside the
// pass that TaskRunFrame makes under RenderLock, and on the UI thread at
// initialisation and shut-down while no engine thread runs.
#pragma once

#include <cstdint>

#include "TEV.h"

// One task, or the child-list head that every task owns. Records live in the
// pool (or, for the root, beside it); they are never stored in a file.
struct TaskRecord {
  void* data;         // zero-filled counted block, freed by the scheduler
  int32_t dataSize;   // size of data in bytes
  TaskCallback step;  // called once per pass; replaced by release when ending
  TaskCallback release;
  int32_t message;   // left by TevTaskSetMessage, taken by TevTaskGetMessage
  const char* name;  // the creator's text, not copied
  uint32_t mode;     // low 16 bits: link mode; TaskModeBlocking
  uint8_t state;     // one of the TaskState values, or any other (silent)
  TaskRecord* next;
  TaskRecord* prev;  // the list's head record for the first task of a list
  TaskRecord* childHead;
  // Set while the scheduler releases the task (its descendants and its
  // release callback run): the record is neither free nor visited by a pass.
  bool releasing;
};

namespace tev {

inline constexpr uint8_t TaskStateFree = 0;
inline constexpr uint8_t TaskStateRunning = 1;
inline constexpr uint8_t TaskStateEnding = 2;
inline constexpr uint8_t TaskStateChildHead = 3;

inline constexpr uint32_t TaskLinkAfter = 1;       // after the anchor, in its list
inline constexpr uint32_t TaskLinkFirstChild = 2;  // first child of the anchor
inline constexpr uint32_t TaskLinkMask = 0xFFFF;
inline constexpr uint32_t TaskModeBlocking = 0x10000;

inline constexpr int32_t TaskPoolRecords = 512;

// The scheduler's block of the engine state. The pool itself lives outside
// it (one engine-wide block).
struct TaskScheduler {
  TaskRecord* root = nullptr;             // not from the pool
  TaskRecord* currentTask = nullptr;      // whose callback runs, or the last one visited
  TaskRecord* defaultDataTask = nullptr;  // read by TevTaskGetTaskData(NULL)
  int32_t liveTasks = 0;
  int32_t poolSize = 0;
  int32_t poolCursor = 0;  // next pool record to try
};

// Creates the task root and the pool of 512 records; false when out of memory
// (the thread's last error is then ERROR_INVALID_HANDLE).
bool TaskSystemCreate();
// Shut-down: marks every task ending, runs one pass (release callbacks run),
// destroys what is left, then frees the root and the pool.
void TaskSystemRelease();
// One free pool record, taken round robin, or null. The caller marks it used
// (a nonzero state) before the next call.
TaskRecord* TaskPoolAlloc();
// Marks every task of the list and all their descendants ending.
void TaskMarkEnding(TaskRecord* head);
// One pass over a list: children before their parent, in list order.
void TaskListRun(TaskRecord* head);
// Releases and frees every task left in a list (descendants first).
void TaskListDestroy(TaskRecord* head);
// The game thread's per-frame pass over the task tree, under RenderLock when
// a render object is active.
void TaskRunFrame();

// The root record, whose siblings are the top-level tasks; null before
// TaskSystemCreate.
TaskRecord* TaskRoot();

// The data block of the first top-level task (the root's first sibling), or
// null when there is none. The game thread passes it to the host's exit
// function.
void* TaskFirstTopLevelData();

}  // namespace tev
