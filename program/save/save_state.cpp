// Save state and snapshots (not built yet: each operation logs once; the
// set-up succeeds and no load-after label is ever set). The reads and writes
// of the state buffer that the block owners use are complete.
#include "save/save_state.h"

#include <algorithm>
#include <cstring>

#include "script/script_log.h"
#include "sys/not_available.h"

namespace adv {

int32_t AdvSaveBufferWrite(SaveState* state, const void* bytes, uint32_t n) {
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > SaveBufferSize) {
    AdvLog(LogKeyError, "save buffer over");
    return 0;
  }
  if (n) std::memcpy(state->stateBuffer + state->position, bytes, n);
  state->position += static_cast<int32_t>(n);
  return 1;
}

int32_t AdvSaveBufferRead(SaveState* state, void* out, uint32_t n) {
  const int64_t end = std::min<int64_t>(state->loadedLength, SaveBufferSize);
  if (!state->stateBuffer || state->position < 0 || int64_t{state->position} + n > end) {
    if (n) std::memset(out, 0, n);
    state->position = static_cast<int32_t>(std::max<int64_t>(end, 0));
    return 0;
  }
  if (n) std::memcpy(out, state->stateBuffer + state->position, n);
  state->position += static_cast<int32_t>(n);
  return 1;
}

int32_t AdvSaveStateInit(ScriptContext*) {
  NOT_AVAILABLE_YET("AdvSaveStateInit");
  return 1;
}

void AdvSaveStateClear(ScriptContext*) { NOT_AVAILABLE_YET("AdvSaveStateClear"); }
void AdvSaveStateFree(ScriptContext*) { NOT_AVAILABLE_YET("AdvSaveStateFree"); }
void AdvSnapshotForgetPrevious(ScriptContext*) { NOT_AVAILABLE_YET("AdvSnapshotForgetPrevious"); }
void AdvSavePointAt(uint32_t) { NOT_AVAILABLE_YET("AdvSavePointAt"); }
void AdvLoadResume() { NOT_AVAILABLE_YET("AdvLoadResume"); }
void AdvLoadResumeAt(uint32_t) { NOT_AVAILABLE_YET("AdvLoadResumeAt"); }

int32_t AdvLoadAfterLabel(const ScriptContext*) {
  NOT_AVAILABLE_YET("AdvLoadAfterLabel");
  return -1;
}

}  // namespace adv
