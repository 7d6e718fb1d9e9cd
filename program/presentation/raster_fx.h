// Per-layer raster effects (command group 0x13): a raster wave on the sprite
// of one layer, started, faded back, cleared and waited for. The raster block
// with its eight FxRasterSlots and the wait state of fx_effect_wait are
// globals of the game program, not part of ScriptContext; a layer's fx slot
// word names its slot. Interpreter thread under RenderLock.
#pragma once

#include <cstdint>

#include "script/save_buffer.h"

namespace adv {

inline constexpr int32_t FxRasterSlotCount = 8;

// One running (or fading) layer raster, kept so that a save can restart it.
struct FxRasterSlot {
  int32_t layer;     // an ImageNumber (kind 0: a sprite layer)
  int32_t state;     // 0 free, 1 running, 2 fading back
  int32_t reserved;  // 0
  int32_t* params;   // {horizontal percent, vertical percent, time ms}, TevMemoryAlloc
  FxRasterSlot* next;
  FxRasterSlot* prev;  // null for the first slot of the active list
};

// The raster block: the wait state of fx_effect_wait, the active list
// (newest first) and the slots. Zero-filled by the script reset.
struct FxRasterBlock {
  int32_t waiting;    // 1 while fx_effect_wait waits
  int32_t waitLayer;  // the layer it waits for
  FxRasterSlot* head;
  FxRasterSlot slots[FxRasterSlotCount];
};

// The game program's raster block.
FxRasterBlock& AdvFxRasterBlock();

// Releases the raster slot a layer holds (its fx slot word: the slot's
// number 1-8, 0 none): the effect of the slot's sprite, its parameters and
// the slot; the layer's fx slot word becomes 0. 1, or 0 for no slot.
int32_t AdvFxSlotRelease(uint32_t slot);

// Frees the parameter buffer of every active slot and zero-fills the raster
// block (script reset).
void AdvFxReset();

// ---- The save-state block ----
// The raster fx block of the save state (per active slot its state word,
// for state 1 the layer, a reserved word and the 12-byte parameters when
// that word is 0; -1 ends it); the reader starts the rasters again.
void AdvFxSave(SaveState* save);
int32_t AdvFxLoad(SaveState* save);
// Passes over the block as AdvFxLoad takes it, starting nothing; 0 when it is
// cut short or holds more entries than there are slots before its end word.
int32_t AdvFxCheck(SaveState* save);

// Binds the raster fx commands (group 0x13) in the CommandGroupTable.
void AdvRasterFxCommandsBind();

}  // namespace adv
