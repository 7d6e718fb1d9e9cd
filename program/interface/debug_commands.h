// The debug and window commands of group 0x0f and the debug-output core that
// other command groups print through.
//
// Interpreter thread.
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// Pops a format and seven values (the script pushes value 7 first and the
// format last) and, in debug mode, prints the line they make to the debug
// window with that key.
void AdvDebugOutputCore(ScriptContext* ctx, int32_t key);

}  // namespace adv
