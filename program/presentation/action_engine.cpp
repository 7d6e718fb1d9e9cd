// The action engine (not built yet: no set ever runs; the release logs once).
#include "presentation/action_engine.h"

#include "sys/not_available.h"

namespace adv {

int32_t AdvActionSyncRunIs(const ActionState*) {
  NOT_AVAILABLE_YET("AdvActionSyncRunIs");
  return 0;
}

void AdvActionUninitAll(ActionState*) { NOT_AVAILABLE_YET("AdvActionUninitAll"); }
void AdvActionUpdate(ActionState*) { NOT_AVAILABLE_YET("AdvActionUpdate"); }
void AdvActionClearReserve(ActionState*) { NOT_AVAILABLE_YET("AdvActionClearReserve"); }

}  // namespace adv
