// RunState: the run commands' deferred state, a block of ScriptContext.
//
// Game thread, or the work-thread interpreter under RenderLock.
#pragma once

#include <cstdint>

namespace adv {

// Five words: the run that closes an open run_stack block.
struct RunState {
  int32_t deferredKind;  // 0 none, 1 a run, 2 a run_no_wait
  int32_t type;          // the deferred run's arguments
  int32_t time;
  int32_t skipMode;
  int32_t reserved;
};
static_assert(sizeof(RunState) == 20);

}  // namespace adv
