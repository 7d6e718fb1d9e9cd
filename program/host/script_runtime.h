// The script runtime around the interpreter loop: the full script reset.
// Game thread (or the work thread in work-thread mode).
#pragma once

#include "host/script_context.h"

namespace adv {

// Resets the whole script state: every command group's state, the
// interpreter's stacks, registers, locals, UserMemory, memory stack, script
// points and return list. Keeps the PC, TempMemory, SystemMemory, the string
// registers, the message handler label and the settings.
void AdvScriptReset(ScriptContext* ctx);

// Frees every node of the return list and the block each one holds.
void AdvReturnListClear(ScriptContext* ctx);

}  // namespace adv
