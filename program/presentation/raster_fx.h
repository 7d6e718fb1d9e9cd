// Per-layer raster effects: the raster block with its eight FxRasterSlots.
// Game thread.
#pragma once

namespace adv {

// Frees the parameter buffer of every active slot and zero-fills the raster
// block (script reset).
void AdvFxReset();

}  // namespace adv
