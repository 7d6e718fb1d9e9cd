// Moving a save slot's file under another slot number (move_file). The files
// of the two slots are swapped through a temporary name, and a record of the
// move in progress lets the next start finish or undo a move that the end of
// the program cut off between its renames. The move runs on the interpreter's
// thread; the recovery in the start task's first frame, on the game thread.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_context.h"

namespace adv {

// The path "save%03d.dat" gives for any number (move_file names -1 this way).
std::string AdvSaveNumberedPath(int32_t number);

// Swaps the files of slots B and A through "save_tmp.dat": B's file to the
// temporary name, A's file (unless A is -1) to B's name, the temporary to
// A's name, each step whatever became of the one before. No rename replaces
// a file, so nothing is lost in that order, and a move onto an empty slot
// moves the one file there. B's file that finds no place under A's name goes
// back under its own; while it is under the temporary name, a record of the
// move lets the next start put it back (AdvSaveMoveRecover). *moved tells
// whether a file changed its slot; the result is 1 when every rename
// succeeded.
int32_t AdvSaveSlotsMove(int32_t b, int32_t a, bool* moved);

// The newest save slot after a move of slots B and A: B becomes A and A
// becomes B.
void AdvNewestSlotFollowsMove(int32_t* newest, int32_t b, int32_t a);

// Puts a "save_tmp.dat" that a slot move left when the program ended between
// its renames back where the move's record says: under slot B's name when
// that is free (the move is undone), else under slot A's (the move is
// completed and the newest slot follows, as after a move). One without a
// record (or one it cannot read), or with both names taken, would block every
// later move: it is kept aside as "save_tmp.dat.kept" (or ".kept2" and so
// on, whichever is free first; nothing is deleted), logged. The start task's
// first frame calls it after reading "system.dat".
void AdvSaveMoveRecover(StartTaskData* data);

}  // namespace adv
