// A fixture with the engine state and the task scheduler up, and tasks that
// record every step and release callback in one log ("A" for a step of task
// A, "~A" for its release).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_fixture.h"
#include "core/task.h"

namespace task_testing {

// The data block of a recording task.
struct Probe {
  char name[24];
};

inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

inline int32_t RecordStep(void* data) {
  Log().push_back(static_cast<Probe*>(data)->name);
  return 0;
}

inline int32_t RecordRelease(void* data) {
  Log().push_back(std::string("~") + static_cast<Probe*>(data)->name);
  return 0;
}

// Creates a recording task; anchor null means the current task.
inline TaskRecord* Spawn(const char* name, uint32_t mode = 1, TaskRecord* anchor = nullptr,
                         TaskCallback step = RecordStep, TaskCallback release = RecordRelease) {
  void* data = nullptr;
  TaskRecord* task = TevTaskCreate(step, release, sizeof(Probe), &data, mode, anchor, name);
  if (task) std::strncpy(static_cast<Probe*>(data)->name, name, sizeof(Probe::name) - 1);
  return task;
}

// Runs one pass over the top-level tasks and returns what it logged.
inline std::vector<std::string> Pass() {
  Log().clear();
  tev::TaskListRun(tev::TaskRoot());
  return Log();
}

// Every task data block must be freed once the scheduler is gone.
class TaskTest : public EngineStateTest {
 protected:
  void SetUp() override {
    checkAllFreed_ = true;
    EngineStateTest::SetUp();
    ASSERT_TRUE(engine_.StartTasks());
    Log().clear();
  }
  int32_t LiveTasks() const { return tev::g_system->scheduler.liveTasks; }
};

using Lines = std::vector<std::string>;

}  // namespace task_testing
