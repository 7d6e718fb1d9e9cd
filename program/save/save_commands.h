// The save and load commands (group 0x0a): snapshots, save slots, loading,
// slot-file management, save information on screen and history jump files.
// Interpreter thread (the game thread, or the work thread in work-thread
// mode).
#pragma once

#include <cstdint>
#include <string>

#include "script/script_context.h"

namespace adv {

// Puts a "save_tmp.dat" that a slot move left when the program ended between
// its renames back where the move's record says: under slot B's name when
// that is free (the move is undone), else under slot A's (the move is
// completed and the newest slot follows, as after a move). One without a
// record (or one it cannot read), or with both names taken, would block every
// later move: it is kept aside as "save_tmp.dat.kept" (or ".kept2" and so
// on, whichever is free first; nothing is deleted), logged. The start task's
// first frame calls it after reading "system.dat".
void AdvSaveMoveRecover(StartTaskData* data);

// The text save_get_date draws for a slot file's date: mode 0
// "yyyy/mm/dd", mode 1 the same with the weekday name in parentheses. False
// (nothing logged beyond the slot-file lines) when the file cannot be read or
// the mode has no text.
bool AdvSaveDateText(int32_t slot, int32_t mode, std::string* text);

// Binds the handlers of group 0x0a in the CommandGroupTable.
void AdvSaveCommandsBind();

}  // namespace adv
