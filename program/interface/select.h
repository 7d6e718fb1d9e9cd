// Choices: the choice menu (command group 0x06) and its SelectState block of
// ScriptContext. Game thread (and the work-thread interpreter under RenderLock).
#pragma once

#include <cstdint>

#include "interface/select_state.h"
#include "script/save_buffer.h"

namespace adv {

// Releases the choice sprites and zeroes the record (script reset and release).
void AdvSelectRelease(SelectState* state);
// Shows the choices again with their colours (visible) or makes every choice
// sprite fully transparent (0); the menu's active flag = visible. Used when
// the message window is shown or hidden.
void AdvSelectSetVisible(SelectState* state, int32_t visible);
// Binds the handlers of group 0x06.
void AdvSelectCommandsBind();

// ---- The save-state block ----
// The choices' block of the save state (28 bytes: image operand, three
// colours, the on, off and decide labels).
void AdvSelectStateWrite(SaveState* save, const SelectState* state);
int32_t AdvSelectStateRead(SaveState* save, SelectState* state);

}  // namespace adv
