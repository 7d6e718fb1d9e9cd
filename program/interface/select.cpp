// Choices (not built yet: the release logs once).
#include "interface/select.h"

#include "script/script_log.h"

namespace adv {

void AdvSelectRelease(SelectState*) { AdvLogNotBuilt("AdvSelectRelease"); }

}  // namespace adv
