// Per-layer raster effects (not built yet: the reset logs once).
#include "presentation/raster_fx.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvFxReset() { NOT_AVAILABLE_YET("AdvFxReset"); }
void AdvFxSlotRelease(uint32_t) { NOT_AVAILABLE_YET("AdvFxSlotRelease"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvFxSave(SaveState* save) {
  NOT_AVAILABLE_YET("AdvFxSave");
  const int32_t end = -1;
  AdvSaveBufferWrite(save, &end, sizeof(end));
}

int32_t AdvFxLoad(SaveState* save) {
  NOT_AVAILABLE_YET("AdvFxLoad");
  // The reads stop at the loaded length, where a read gives 0 and fails.
  for (;;) {
    int32_t state = 0;
    if (!AdvSaveBufferRead(save, &state, sizeof(state))) return 0;
    if (state == -1) return 1;
    if (state != 1) continue;
    int32_t layerAndReserved[2] = {};
    if (!AdvSaveBufferRead(save, layerAndReserved, sizeof(layerAndReserved))) return 0;
    if (layerAndReserved[1] == 0) AdvSaveBufferSkip(save, 12);
  }
}

}  // namespace adv
