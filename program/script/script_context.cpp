// Finding the start task's data block and the ScriptContext inside it.
#include "script/script_context.h"

#include <atomic>

#include "TEV.h"

namespace adv {
namespace {

// Set by tests, fuzz targets and benchmarks that run without the scheduler.
std::atomic<StartTaskData*> g_installedBlock{nullptr};

}  // namespace

StartTaskData* AdvGetStartTaskData() {
  if (StartTaskData* block = g_installedBlock.load(std::memory_order_acquire)) return block;
  // The start task makes itself the default task, so a null task finds it.
  return static_cast<StartTaskData*>(TevTaskGetTaskData(nullptr));
}

ScriptContext* AdvGetScriptContext() {
  StartTaskData* block = AdvGetStartTaskData();
  return block ? &block->context : nullptr;
}

void AdvSetStartTaskData(StartTaskData* block) { g_installedBlock.store(block, std::memory_order_release); }

}  // namespace adv
