// Task scheduler, frame clock and wait tasks (not built yet: every call logs
// once and fails).
#include "task.h"

#include "error_report.h"

namespace tev {

bool TaskSystemCreate() {
  LogNotBuilt("TaskSystemCreate");
  return true;
}
void TaskSystemRelease() { LogNotBuilt("TaskSystemRelease"); }
TaskRecord* TaskPoolAlloc() {
  LogNotBuilt("TaskPoolAlloc");
  return nullptr;
}
void TaskMarkEnding(TaskRecord*) { LogNotBuilt("TaskMarkEnding"); }
void TaskListRun(TaskRecord*) { LogNotBuilt("TaskListRun"); }
void TaskListDestroy(TaskRecord*) { LogNotBuilt("TaskListDestroy"); }
void TaskRunFrame() { LogNotBuilt("TaskRunFrame"); }
void* TaskFirstTopLevelData() {
  LogNotBuilt("TaskFirstTopLevelData");
  return nullptr;
}

}  // namespace tev

using tev::LogNotBuilt;

extern "C" {

TEVAPI TaskRecord* TevTaskCreate(TaskCallback, TaskCallback, int32_t, void** dataOut, uint32_t, TaskRecord*,
                                 const char*) {
  LogNotBuilt("TevTaskCreate");
  if (dataOut) *dataOut = nullptr;
  return nullptr;
}
TEVAPI int32_t TevTaskFree(TaskRecord*) {
  LogNotBuilt("TevTaskFree");
  return 0;
}
TEVAPI void TevTaskReset(void) { LogNotBuilt("TevTaskReset"); }
TEVAPI void TevTaskReProcess(TaskRecord*) { LogNotBuilt("TevTaskReProcess"); }
TEVAPI TaskCallback TevTaskChangeNext(TaskCallback step) {
  LogNotBuilt("TevTaskChangeNext");
  return step;
}
TEVAPI int32_t TevTaskChangeNextImm(TaskCallback) {
  LogNotBuilt("TevTaskChangeNextImm");
  return 0;
}
TEVAPI int32_t TevTaskGetState(TaskRecord*) {
  LogNotBuilt("TevTaskGetState");
  return 0;
}
TEVAPI int32_t TevTaskChangeState(TaskRecord*, int32_t state) {
  LogNotBuilt("TevTaskChangeState");
  return state;
}
TEVAPI int32_t TevTaskGetMessage(TaskRecord*) {
  LogNotBuilt("TevTaskGetMessage");
  return 0;
}
TEVAPI int32_t TevTaskSetMessage(TaskRecord*, int32_t message) {
  LogNotBuilt("TevTaskSetMessage");
  return message;
}
TEVAPI void* TevTaskGetTaskData(TaskRecord*) {
  LogNotBuilt("TevTaskGetTaskData");
  return nullptr;
}
TEVAPI void TevTaskSetTaskData(TaskRecord*) { LogNotBuilt("TevTaskSetTaskData"); }
TEVAPI uint32_t TevUpdateTime(void) {
  LogNotBuilt("TevUpdateTime");
  return 0;
}
TEVAPI uint32_t TevtimeGetTime(void) {
  LogNotBuilt("TevtimeGetTime");
  return 0;
}
TEVAPI TaskRecord* TevWait(int32_t) {
  LogNotBuilt("TevWait");
  return nullptr;
}
TEVAPI TaskRecord* TevWaitTime(uint32_t) {
  LogNotBuilt("TevWaitTime");
  return nullptr;
}
TEVAPI TaskRecord* TevWaitTimeEx(uint32_t, TaskRecord*) {
  LogNotBuilt("TevWaitTimeEx");
  return nullptr;
}

}  // extern "C"
