// The system commands of group 0x09: skip and auto mode with their status
// icons and buttons, scene skip and history skip, window mode, size and
// aspect mode, the persistent settings words the options screen edits
// (kept in "system.dat"), fonts, the mouse cursor, keyboard and mouse
// queries, the local date and time, the memory stack, and the value list on
// the interpreter's return list.
//
// Interpreter thread (the game thread, or the work thread in work-thread
// mode).
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// The script message a refused skip_set posts.
inline constexpr int32_t SkipRefusedMessage = 1;

// Binds the commands of group 0x09.
void AdvSystemCommandsBind();

}  // namespace adv
