// Glossary words (not built yet: each operation logs once).
#include "text/glossary.h"

#include "sys/not_available.h"

namespace adv {

void AdvTipsEndCall() { NOT_AVAILABLE_YET("AdvTipsEndCall"); }

}  // namespace adv
