// The save and load commands (group 0x0a): snapshots, save slots, loading,
// slot-file management, save information on screen and history jump files.
// Interpreter thread (the game thread, or the work thread in work-thread
// mode).
#pragma once

#include <cstdint>
#include <string>

#include "script/script_context.h"

namespace adv {

// The text save_get_date draws for a slot file's date: mode 0
// "yyyy/mm/dd", mode 1 the same with the weekday name in parentheses. False
// (nothing logged beyond the slot-file lines) when the file cannot be read or
// the mode has no text.
bool AdvSaveDateText(int32_t slot, int32_t mode, std::string* text);

}  // namespace adv
