// The player-name entry box (PlayerNameState). The box is a window of the UI
// thread; the commands run on the game thread.
#pragma once

#include <cstdint>

#include "interface/player_name_state.h"
#include "save/save_state.h"

namespace adv {

// Destroys the open player-name box and clears the state's pointer to it;
// nothing when none is open.
void AdvPlayerNameBoxDestroy();

// ---- The save-state block ----
// The player name's block of the save state (the name, 32 bytes, its
// length and the changed flag).
void AdvPlayerNameStateWrite(SaveState* save, const PlayerNameState* state);
int32_t AdvPlayerNameStateRead(SaveState* save, PlayerNameState* state);

}  // namespace adv

