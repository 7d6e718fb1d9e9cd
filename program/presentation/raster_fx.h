// Per-layer raster effects: the raster block with its eight FxRasterSlots.
// Game thread.
#pragma once

#include <cstdint>

#include "save/save_state.h"

namespace adv {

// Releases the raster slot a layer holds (its fx slot word, not 0).
void AdvFxSlotRelease(uint32_t slot);

// Frees the parameter buffer of every active slot and zero-fills the raster
// block (script reset).
void AdvFxReset();

// ---- The save-state block ----
// The raster fx block of the save state (per active slot its state word,
// for state 1 the layer, a reserved word and the 12-byte parameters when
// that word is 0; -1 ends it); the reader starts the rasters again.
void AdvFxSave(SaveState* save);
int32_t AdvFxLoad(SaveState* save);

}  // namespace adv
