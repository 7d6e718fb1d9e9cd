// Screen effects (not built yet: the step and the reset log once and change
// nothing).
#include "presentation/screen_effect.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

int32_t AdvEffectUpdate(ScriptContext*) {
  NOT_AVAILABLE_YET("AdvEffectUpdate");
  return 1;
}

void AdvEffectClearAll(ScriptContext*) { NOT_AVAILABLE_YET("AdvEffectClearAll"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvEffectSave(SaveState* save) {
  NOT_AVAILABLE_YET("AdvEffectSave");
  AdvSaveBufferWriteZeros(save, 4);
}

int32_t AdvEffectLoad(SaveState* save) {
  NOT_AVAILABLE_YET("AdvEffectLoad");
  uint32_t mask = 0;
  AdvSaveBufferRead(save, &mask, sizeof(mask));
  for (uint32_t bit : {1u, 4u, 8u, 16u})
    if (mask & bit) AdvSaveBufferSkip(save, 16);
  return 1;
}

}  // namespace adv
