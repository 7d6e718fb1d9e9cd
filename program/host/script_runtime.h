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

// The per-frame script tick the start task runs: the script thread, button
// and system-button jumps, instructions until a command yields, the message
// window's update.
void AdvScriptStep(ScriptContext* ctx);
// Runs instructions from the PC until a command yields or a script point
// stops the loop; 1, or 0 when the loop ended in work-thread mode.
int32_t AdvScriptRun(ScriptContext* ctx);
// The skip and advance mask of this moment (0x10 scene skip, 0x20 other
// fast-forwards).
uint32_t GetSkipMask();
// Releases the script runtime at the start task's end (command-group states,
// return list, render object, script code and tables).
void AdvScriptUninit(ScriptContext* ctx);
// Posts script message slot with its parameter (pending flag, parameter and
// the posted flag).
void AdvMessagePost(int32_t slot, int32_t parameter);

}  // namespace adv
