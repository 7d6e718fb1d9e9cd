// The script thread (command group 0x15): one cooperative piece of script
// code that the script tick runs every frame before the main script. Its
// state is the ScriptThread block of ScriptContext. Game thread.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// The thread's turn at the start of the script tick. When the thread is
// created and enabled: if it is not active yet, a return entry {PC, kind 3}
// is pushed, the PC jumps to its entry label and its depth becomes 1; then 1
// (the interpreter is to run it). Otherwise 0.
int32_t AdvScriptThreadEnter(ScriptContext* ctx);
// 1 when a script-thread call (a return entry of kind 3) is on the return
// list: the code now running was entered as the script thread.
int32_t AdvIsThreadCall();
// Binds the handlers of group 0x15 in the CommandGroupTable.
void AdvScriptThreadCommandsBind();

}  // namespace adv
