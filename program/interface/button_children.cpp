// Button child composition (not built yet: logs once).
#include "interface/button_children.h"

#include "host/script_log.h"

namespace adv {

void AdvButtonChildCompose() { AdvLogNotBuilt("AdvButtonChildCompose"); }

}  // namespace adv
