// The player-name box (not built yet: no box is ever open).
#include "interface/player_name.h"

#include "sys/not_available.h"

namespace adv {

void AdvPlayerNameBoxDestroy() { NOT_AVAILABLE_YET("AdvPlayerNameBoxDestroy"); }

}  // namespace adv
