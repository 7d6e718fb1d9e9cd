// The player-name box (not built yet: no box is ever open).
#include "interface/player_name.h"

#include "script/script_log.h"

namespace adv {

void AdvPlayerNameBoxDestroy() { AdvLogNotBuilt("AdvPlayerNameBoxDestroy"); }

}  // namespace adv
