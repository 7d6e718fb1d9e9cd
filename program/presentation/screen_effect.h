// Screen effects (shake, flash, snow, falling petals, raster): the
// EffectState block of ScriptContext. Game thread.
#pragma once

#include <cstdint>

#include "script/save_buffer.h"
#include "script/script_context.h"

namespace adv {

// The per-frame step of the running screen effects, run by the script tick
// when the script is not in work-thread mode; 0 when the flash ended this
// frame (the script tick then ends), else 1.
int32_t AdvEffectUpdate(ScriptContext* ctx);
// Ends every screen effect at once (script reset): releases the particle
// sprites and the screen raster, pops the script point an effect holds, and
// zero-fills EffectState.
void AdvEffectClearAll(ScriptContext* ctx);

// ---- The save-state block ----
// The screen effects' block of the save state (a mask word, then 16 bytes
// per running effect); the reader starts them again.
void AdvEffectSave(SaveState* save);
int32_t AdvEffectLoad(SaveState* save);
// Passes over the block as AdvEffectLoad takes it, starting nothing; 0 when it
// is cut short.
int32_t AdvEffectCheck(SaveState* save);

// Binds the screen-effect commands (group 0x10) in the CommandGroupTable.
void AdvScreenEffectCommandsBind();

}  // namespace adv
