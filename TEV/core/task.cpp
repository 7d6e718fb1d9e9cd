// The task scheduler: a fixed pool of 512 records (two per task: the task and
// its child-list head), the root whose siblings are the top-level tasks, and
// the pass that runs every task once per frame, children before their parent
// and in list order. Co-operative: a callback runs to completion.
//
// Game thread inside TaskRunFrame (under RenderLock); UI thread at
// initialisation and shut-down. No lock of its own (see task.h).
//
// Life of a task: running (1) on creation, ending (2) when freed or marked,
// released when a pass reaches it. Releasing a task releases whatever is left
// of its descendants first (deepest first), then calls its release callback,
// and only then unlinks it, frees its data and clears its records, so a
// callback that creates tasks can never be handed one of the records still in
// use.
#include "core/task.h"

#include <cstdlib>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/render_list.h"
#include "sys/error.h"

namespace tev {
namespace {

// The pool: an engine global, created and freed with the root.
TaskRecord* g_taskPool = nullptr;

TaskRecord* CurrentTask() { return g_system ? g_system->scheduler.currentTask : nullptr; }
TaskRecord* TaskOrCurrent(TaskRecord* task) { return task ? task : CurrentTask(); }

bool IsRoot(const TaskRecord* task) { return g_system && task == g_system->scheduler.root; }

void Unlink(TaskRecord* task) {
  if (task->prev) task->prev->next = task->next;
  if (task->next) task->next->prev = task->prev;
  task->next = nullptr;
  task->prev = nullptr;
}

void LinkAfter(TaskRecord* anchor, TaskRecord* task) {
  task->prev = anchor;
  task->next = anchor->next;
  if (anchor->next) anchor->next->prev = task;
  anchor->next = task;
}

void MarkTaskEnding(TaskRecord* task) {
  if (task->releasing) return;
  task->step = task->release;
  task->state = TaskStateEnding;
  if (task->childHead) TaskMarkEnding(task->childHead);
}

// Releases a linked task with callback (its step when it ends in a pass, its
// release callback when destroyed) and returns the task that followed it,
// read after the callbacks ran.
TaskRecord* ReleaseTask(TaskRecord* task, TaskCallback callback) {
  task->releasing = true;
  if (task->childHead) TaskListDestroy(task->childHead);
  g_system->scheduler.currentTask = task;
  if (callback) callback(task->data);

  TaskRecord* following = task->next;
  TaskRecord* before = task->prev;
  TaskRecord* head = task->childHead;
  Unlink(task);
  TevMemoryFree(task->data);
  // Nothing may keep pointing at the cleared records: the current task moves
  // to the place the task had, and a released default-data task is forgotten.
  if (g_system->scheduler.currentTask == task || g_system->scheduler.currentTask == head) g_system->scheduler.currentTask = before;
  if (g_system->scheduler.defaultDataTask == task) g_system->scheduler.defaultDataTask = nullptr;
  if (head) *head = TaskRecord{};
  *task = TaskRecord{};
  --g_system->scheduler.liveTasks;
  return following;
}

// Of the tasks from task on, releases those that are ending (with their
// descendants) and skips the rest: the siblings held back by a blocking task.
void ReleaseEndingFrom(TaskRecord* task) {
  while (task) {
    if (task->state == TaskStateEnding && !task->releasing)
      task = ReleaseTask(task, task->step);
    else
      task = task->next;
  }
}

// One pass over task and the siblings after it.
void RunFrom(TaskRecord* task) {
  while (task) {
    if (task->releasing) {
      task = task->next;
      continue;
    }
    if (task->childHead && task->childHead->next) RunFrom(task->childHead->next);
    g_system->scheduler.currentTask = task;
    if (task->state == TaskStateEnding) {
      task = ReleaseTask(task, task->step);
      continue;
    }
    if (task->state == TaskStateRunning && task->step) task->step(task->data);
    if (task->mode & TaskModeBlocking) {
      ReleaseEndingFrom(task->next);
      return;
    }
    task = task->next;
  }
}

// Restores the current task saved before a nested pass, unless that task was
// released meanwhile (then the pass already moved the current task).
void RestoreCurrent(TaskRecord* saved) {
  if (saved && saved->state != TaskStateFree) g_system->scheduler.currentTask = saved;
}

}  // namespace

TaskRecord* TaskRoot() { return g_system ? g_system->scheduler.root : nullptr; }

bool TaskSystemCreate() {
  if (!g_system) return false;
  if (g_system->scheduler.root) return true;
  g_system->scheduler.poolSize = TaskPoolRecords;
  g_system->scheduler.poolCursor = 0;
  auto* root = static_cast<TaskRecord*>(std::calloc(1, sizeof(TaskRecord)));
  auto* pool = static_cast<TaskRecord*>(std::calloc(TaskPoolRecords, sizeof(TaskRecord)));
  if (!root || !pool) {
    std::free(root);
    std::free(pool);
    sys::setLastError(sys::ErrorInvalidHandle);
    return false;
  }
  root->state = TaskStateRunning;
  root->mode = TaskLinkAfter;
  root->name = "Root";
  g_taskPool = pool;
  g_system->scheduler.root = root;
  g_system->scheduler.currentTask = root;
  g_system->scheduler.defaultDataTask = nullptr;
  g_system->scheduler.liveTasks = 0;
  return true;
}

void TaskSystemRelease() {
  if (!g_system || !g_system->scheduler.root) return;
  TaskRecord* root = g_system->scheduler.root;
  if (root->next) {
    TaskMarkEnding(root);
    TaskListRun(root);
    TaskListDestroy(root);
  }
  // What the pass cannot reach is left in the pool: tasks created linked
  // nowhere and the tasks linked to them. They never ran, so their release
  // callbacks are not called; their data blocks go with the pool.
  for (int32_t i = 0; i < g_system->scheduler.poolSize; ++i) {
    TaskRecord& record = g_taskPool[i];
    if (record.state != TaskStateFree && record.childHead) TevMemoryFree(record.data);
  }
  std::free(root);
  std::free(g_taskPool);
  g_taskPool = nullptr;
  g_system->scheduler.root = nullptr;
  g_system->scheduler.currentTask = nullptr;
  g_system->scheduler.defaultDataTask = nullptr;
  g_system->scheduler.poolSize = 0;
  g_system->scheduler.poolCursor = 0;
}

TaskRecord* TaskPoolAlloc() {
  if (!g_system || !g_taskPool) return nullptr;
  int32_t size = g_system->scheduler.poolSize;
  for (int32_t tries = 0; tries < size; ++tries) {
    TaskRecord* record = &g_taskPool[g_system->scheduler.poolCursor];
    if (++g_system->scheduler.poolCursor >= size) g_system->scheduler.poolCursor = 0;
    if (record->state == TaskStateFree) return record;
  }
  return nullptr;
}

void TaskMarkEnding(TaskRecord* head) {
  if (!head) return;
  for (TaskRecord* task = head->next; task; task = task->next) MarkTaskEnding(task);
}

void TaskListRun(TaskRecord* head) {
  if (!g_system || !head) return;
  RunFrom(head->next);
}

void TaskListDestroy(TaskRecord* head) {
  if (!g_system || !head) return;
  TaskRecord* task = head->next;
  while (task) task = task->releasing ? task->next : ReleaseTask(task, task->release);
}

void TaskRunFrame() {
  if (!g_system || !g_system->scheduler.root) return;
  // Without an active render object the pass runs without the lock, with
  // the last error ERROR_INVALID_HANDLE. The object locked is the one left,
  // even when a task released it or installed another meanwhile.
  TevRender* render = ActiveRender();
  if (!render) sys::setLastError(sys::ErrorInvalidHandle);
  const RenderLockGuard renderLock(render);
  TaskListRun(g_system->scheduler.root);
}

void* TaskFirstTopLevelData() {
  TaskRecord* root = TaskRoot();
  TaskRecord* first = root ? root->next : nullptr;
  return first ? first->data : nullptr;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI TaskRecord* TevTaskCreate(TaskCallback step, TaskCallback release, int32_t dataSize, void** dataOut,
                                 uint32_t mode, TaskRecord* anchor, const char* name) {
  if (dataOut) *dataOut = nullptr;
  if (!step || !g_system || !g_system->scheduler.root) return nullptr;
  anchor = TaskOrCurrent(anchor);
  // Link mode 1 or 2 places the task in the tree. Any other mode makes a task
  // that is linked nowhere: it is created and returned but never runs (its
  // records stay taken; its data block is freed at shut-down).
  const uint32_t link = mode & TaskLinkMask;
  const bool linked = link == TaskLinkAfter || link == TaskLinkFirstChild;
  if (linked && (!anchor || anchor->state == TaskStateFree || anchor->releasing ||
                 (link == TaskLinkFirstChild && !anchor->childHead))) {
    LogError("TevTaskCreate: task \"%s\" has no place to be linked", name ? name : "");
    return nullptr;
  }

  TaskRecord* task = TaskPoolAlloc();
  if (!task) return nullptr;
  task->state = TaskStateRunning;  // taken, so the next try cannot return it again
  TaskRecord* head = TaskPoolAlloc();
  if (!head) {
    task->state = TaskStateFree;
    return nullptr;
  }
  void* data = TevMemoryAlloc(dataSize, 1);
  if (!data) {
    task->state = TaskStateFree;
    return nullptr;
  }

  *task = TaskRecord{};
  *head = TaskRecord{};
  task->data = data;
  task->dataSize = dataSize;
  task->step = step;
  task->release = release;
  task->name = name;
  task->mode = mode;
  task->state = TaskStateRunning;
  task->childHead = head;
  head->state = TaskStateChildHead;
  if (linked) LinkAfter(link == TaskLinkAfter ? anchor : anchor->childHead, task);

  if (dataOut) *dataOut = data;
  ++g_system->scheduler.liveTasks;
  return task;
}

TEVAPI int32_t TevTaskFree(TaskRecord* task) {
  task = TaskOrCurrent(task);
  if (!task || task->state == TaskStateFree || IsRoot(task)) return 0;
  MarkTaskEnding(task);
  return 1;
}

TEVAPI void TevTaskReset(void) {
  if (!g_system || !g_system->scheduler.root) return;
  TaskRecord* first = g_system->scheduler.root->next;
  if (!first) return;
  TaskRecord* saved = g_system->scheduler.currentTask;
  for (TaskRecord* task = first->next; task; task = task->next) MarkTaskEnding(task);
  RunFrom(first->next);
  for (TaskRecord* task = first->next; task;)
    task = task->releasing ? task->next : ReleaseTask(task, task->release);
  RestoreCurrent(saved);
}

TEVAPI void TevTaskReProcess(TaskRecord* task) {
  task = TaskOrCurrent(task);
  if (!task || task->state == TaskStateFree) return;
  TaskRecord* saved = g_system->scheduler.currentTask;
  RunFrom(task);
  RestoreCurrent(saved);
}

TEVAPI TaskCallback TevTaskChangeNext(TaskCallback step) {
  if (TaskRecord* task = CurrentTask()) task->step = step;
  return step;
}

TEVAPI int32_t TevTaskChangeNextImm(TaskCallback step) {
  TaskRecord* task = CurrentTask();
  if (!task) return 0;
  task->step = step;
  return step ? step(task->data) : 0;
}

TEVAPI int32_t TevTaskGetState(TaskRecord* task) {
  task = TaskOrCurrent(task);
  if (!task) return 0;
  return task->step == task->release ? TaskStateEnding : task->state;
}

TEVAPI int32_t TevTaskChangeState(TaskRecord* task, int32_t state) {
  task = TaskOrCurrent(task);
  if (!task) return state;
  // State 0 marks a free pool record: a linked task set to it would be handed
  // out again while still in the tree, and a free record set to anything else
  // would never be handed out again.
  if (task->state == TaskStateFree || static_cast<uint8_t>(state) == TaskStateFree) {
    LogError("TevTaskChangeState: state %d refused for task \"%s\"", state, task->name ? task->name : "");
    return state;
  }
  task->state = static_cast<uint8_t>(state);
  return state;
}

TEVAPI int32_t TevTaskGetMessage(TaskRecord* task) {
  task = TaskOrCurrent(task);
  if (!task) return 0;
  int32_t message = task->message;
  task->message = 0;
  return message;
}

TEVAPI int32_t TevTaskSetMessage(TaskRecord* task, int32_t message) {
  task = TaskOrCurrent(task);
  if (task) task->message = message;
  return message;
}

TEVAPI void* TevTaskGetTaskData(TaskRecord* task) {
  if (task) return task->data;
  if (!g_system || !g_system->scheduler.defaultDataTask) return nullptr;
  return g_system->scheduler.defaultDataTask->data;
}

TEVAPI void TevTaskSetTaskData(TaskRecord* task) {
  if (g_system) g_system->scheduler.defaultDataTask = TaskOrCurrent(task);
}

}  // extern "C"
