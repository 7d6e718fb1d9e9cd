// The player-name box (not built yet: no box is ever open).
#include "interface/player_name.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvPlayerNameBoxDestroy() { NOT_AVAILABLE_YET("AdvPlayerNameBoxDestroy"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvPlayerNameStateWrite(SaveState* save, const PlayerNameState*) {
  NOT_AVAILABLE_YET("AdvPlayerNameStateWrite");
  AdvSaveBufferWriteZeros(save, SaveBlockPlayerName);
}

int32_t AdvPlayerNameStateRead(SaveState* save, PlayerNameState*) {
  NOT_AVAILABLE_YET("AdvPlayerNameStateRead");
  AdvSaveBufferSkip(save, SaveBlockPlayerName);
  return 1;
}

}  // namespace adv
