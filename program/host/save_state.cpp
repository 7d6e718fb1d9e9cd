// Save state and snapshots (not built yet: each operation logs once; the
// set-up succeeds and no load-after label is ever set).
#include "host/save_state.h"

#include "host/script_log.h"

namespace adv {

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
