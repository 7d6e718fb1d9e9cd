// Script messages (command group 0x17): program events handed to the script
// as numbered messages, handled by one script label. Slot 0 is the window-mode
// toggle request, slot 1 a refused skip_set, slot 2 the choice menu. The
// block (posted flag, handler label, 8 slots) lives in ScriptContext.
// Game thread.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

inline constexpr int32_t MessageSlotCount = 8;

// Marks slot pending with its parameter and sets the posted flag; a slot
// outside 0-7 is refused (logged).
void AdvMessagePost(int32_t slot, int32_t parameter);
// When a handler label is set and a message was posted: pushes a return entry
// {PC, kind 2}, jumps to the handler, clears the posted flag and runs the
// interpreter; 1 (the start task's step then ends), else 0. While the work
// thread owns the script (work-thread mode) the message stays posted.
int32_t AdvMessageDispatch(ScriptContext* ctx);
// Binds the handlers of group 0x17 in the CommandGroupTable.
void AdvScriptMessageCommandsBind();

}  // namespace adv
