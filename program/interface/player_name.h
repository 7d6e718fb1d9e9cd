// The player-name entry box (PlayerNameState). The box is a window of the UI
// thread; the commands run on the game thread.
#pragma once

namespace adv {

// Destroys the open player-name box and clears the state's pointer to it;
// nothing when none is open.
void AdvPlayerNameBoxDestroy();

}  // namespace adv
