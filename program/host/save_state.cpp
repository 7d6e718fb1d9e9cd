// Save state and snapshots (not built yet: the set-up logs once and succeeds).
#include "host/save_state.h"

#include "host/script_log.h"

namespace adv {

int32_t AdvSaveStateInit(ScriptContext*) {
  AdvLogNotBuilt("AdvSaveStateInit");
  return 1;
}

}  // namespace adv
