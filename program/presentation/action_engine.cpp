// The action engine (not built yet: no set ever runs; the release logs once).
#include "presentation/action_engine.h"

#include "script/script_log.h"

namespace adv {

int32_t AdvActionSyncRunIs(const ActionState*) {
  AdvLogNotBuilt("AdvActionSyncRunIs");
  return 0;
}

void AdvActionUninitAll(ActionState*) { AdvLogNotBuilt("AdvActionUninitAll"); }
void AdvActionUpdate(ActionState*) { AdvLogNotBuilt("AdvActionUpdate"); }

}  // namespace adv
