// Choices (not built yet: the release logs once).
#include "interface/select.h"

#include "sys/not_available.h"

namespace adv {

void AdvSelectRelease(SelectState*) { NOT_AVAILABLE_YET("AdvSelectRelease"); }

}  // namespace adv
