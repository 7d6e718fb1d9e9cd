// The debug and window commands of group 0x0f: formatted and plain debug
// output, the interpreter-state dump, the value-stack index and frame base,
// the engine's debug-window state, a message box, all data files seen, and
// set_window_text (which names the scene and takes a snapshot).
//
// Interpreter thread (the game thread, or the work thread in work-thread
// mode).
#pragma once

#include <cstdint>
#include <string>

#include "script/script_context.h"

namespace adv {

// Longest line AdvDebugOutputCore builds (characters).
inline constexpr size_t DebugOutputLineLimit = 2046;

// Pops the format and value 1 to value 7 (the format is popped first: the
// script pushes value 7 first and the format last); in debug mode prints the
// line they make to the debug window of that key as plain text.
void AdvDebugOutputCore(ScriptContext* ctx, int32_t key);
// The line of a format and its values (what AdvDebugOutputCore prints).
std::string AdvDebugOutputLine(ScriptContext* ctx, const char* format, const int32_t (&values)[7]);

// Binds the commands of group 0x0f.
void AdvDebugCommandsBind();

}  // namespace adv
