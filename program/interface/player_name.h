// The player-name entry box (PlayerNameState) and its commands: the box is
// an edit field over the game window where the player types a name; the
// script polls it, checks it and ends it. The stored name is what message
// text puts in place of its player-name tag, and travels in the save state.
//
// The box record belongs to the UI thread (created, moved and destroyed
// there through TevAttachProcess); the script thread reads and sets its text
// under the box's lock and reads its state.
#pragma once

#include <cstdint>
#include <string>

#include "interface/player_name_state.h"
#include "script/save_buffer.h"
#include "script/script_context.h"

namespace adv {

// The open box's text as typed (system bytes); empty when none is open.
std::string AdvPlayerNameBoxText();
// Replaces the open box's text as typing would (the UI thread's text input,
// and tests).
void AdvPlayerNameBoxSetText(const std::string& text);
// Recomputes the box's window rectangle when the window's size or mode
// changed since the last layout; 1 when it did.
int32_t AdvPlayerNameBoxLayout(PlayerNameBox* box);

// Destroys the open player-name box and clears the state's pointer to it;
// nothing when none is open.
void AdvPlayerNameBoxDestroy();

// ---- The save-state block ----
// The player name's block of the save state (the name, 32 bytes, its
// length and the changed flag).
void AdvPlayerNameStateWrite(SaveState* save, const PlayerNameState* state);
int32_t AdvPlayerNameStateRead(SaveState* save, PlayerNameState* state);

// Binds the player-name commands of group 0x12.
void AdvPlayerNameCommandsBind();

}  // namespace adv
