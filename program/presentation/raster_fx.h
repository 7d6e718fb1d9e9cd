// Per-layer raster effects: the raster block with its eight FxRasterSlots.
// Game thread.
#pragma once

#include <cstdint>

namespace adv {

// Releases the raster slot a layer holds (its fx slot word, not 0).
void AdvFxSlotRelease(uint32_t slot);

// Frees the parameter buffer of every active slot and zero-fills the raster
// block (script reset).
void AdvFxReset();

}  // namespace adv
