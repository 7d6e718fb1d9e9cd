// The task scheduler's operations for other engine subsystems.
#pragma once

#include "TEV.h"

namespace tev {

// Creates the task root and the pool of 512 records; false when out of memory.
bool TaskSystemCreate();
// Ends every task (release callbacks run), then frees the root and the pool.
void TaskSystemRelease();
// One free pool record, or null.
TaskRecord* TaskPoolAlloc();
// Marks every task of the list and all their descendants ending.
void TaskMarkEnding(TaskRecord* head);
// One pass over a list.
void TaskListRun(TaskRecord* head);
// Releases and frees every task left in a list.
void TaskListDestroy(TaskRecord* head);
// The game thread's per-frame pass over the task tree.
void TaskRunFrame();

}  // namespace tev

namespace tev {

// The data block of the first top-level task (the root's first child), or
// null when there is none. The game thread passes it to the host's exit
// function.
void* TaskFirstTopLevelData();

}  // namespace tev
