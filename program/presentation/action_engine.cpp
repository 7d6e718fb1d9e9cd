// The action engine (not built yet: no set ever runs; the release logs once).
#include "presentation/action_engine.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

int32_t AdvActionSyncRunIs(const ActionState*) {
  NOT_AVAILABLE_YET("AdvActionSyncRunIs");
  return 0;
}

void AdvActionUninitAll(ActionState*) { NOT_AVAILABLE_YET("AdvActionUninitAll"); }
void AdvActionUpdate(ActionState*) { NOT_AVAILABLE_YET("AdvActionUpdate"); }
void AdvActionClearReserve(ActionState*) { NOT_AVAILABLE_YET("AdvActionClearReserve"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvActionSave(const ActionState*, SaveState* save) {
  NOT_AVAILABLE_YET("AdvActionSave");
  // nActive, 16 clear flags, 16 stop flags, then 16 sets that do not run.
  AdvSaveBufferWriteZeros(save, 4 + 64 + 64 + 16 * 4);
}

int32_t AdvActionLoad(SaveState* save, ActionState*) {
  NOT_AVAILABLE_YET("AdvActionLoad");
  AdvSaveBufferSkip(save, 4 + 64 + 64);
  for (int set = 0; set < 16; ++set) {
    int32_t running = 0;
    if (!AdvSaveBufferRead(save, &running, sizeof(running))) return 0;
    if (running == 0) continue;
    AdvSaveBufferSkip(save, 6 * 4);
    for (;;) {
      int32_t section = 0;
      if (!AdvSaveBufferRead(save, &section, sizeof(section))) return 0;
      if (section == -1) break;
      AdvSaveBufferSkip(save, 8648);
    }
  }
  return 1;
}

void action_uninit(ActionState*, int32_t) { NOT_AVAILABLE_YET("action_uninit"); }

}  // namespace adv
