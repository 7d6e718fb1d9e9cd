// Save state and snapshots (not built yet: each operation logs once; the
// set-up succeeds and no load-after label is ever set). The reads and writes
// of the state buffer that the block owners use are complete.
#include "save/save_state.h"

#include <algorithm>
#include <cstring>

#include "script/script_log.h"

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
  AdvLogNotBuilt("AdvSaveStateInit");
  return 1;
}

void AdvSaveStateClear(ScriptContext*) { AdvLogNotBuilt("AdvSaveStateClear"); }
void AdvSaveStateFree(ScriptContext*) { AdvLogNotBuilt("AdvSaveStateFree"); }
void AdvSnapshotForgetPrevious(ScriptContext*) { AdvLogNotBuilt("AdvSnapshotForgetPrevious"); }
void AdvSavePointAt(uint32_t) { AdvLogNotBuilt("AdvSavePointAt"); }
void AdvLoadResumeAt(uint32_t) { AdvLogNotBuilt("AdvLoadResumeAt"); }

int32_t AdvLoadAfterLabel(const ScriptContext*) {
  AdvLogNotBuilt("AdvLoadAfterLabel");
  return -1;
}

}  // namespace adv
