// WaitState: the wait commands' block of ScriptContext.
//
// Game thread, or the work-thread interpreter under RenderLock.
#pragma once

#include <cstdint>

namespace adv {

// Nine words.
struct WaitState {
  int32_t start;
  int32_t duration;  // 0 no wait runs, -1 endless
  int32_t syncSpan;
  int32_t syncMark;
  int32_t pushedFlag;
  int32_t pushedStart;
  int32_t pushedDuration;
  int32_t skippable;
  int32_t cleared;
};
static_assert(sizeof(WaitState) == 36);

}  // namespace adv
