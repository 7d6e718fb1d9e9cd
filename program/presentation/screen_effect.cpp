// Screen effects (not built yet: the step and the reset log once and change
// nothing).
#include "presentation/screen_effect.h"

#include "sys/not_available.h"

namespace adv {

int32_t AdvEffectUpdate(ScriptContext*) {
  NOT_AVAILABLE_YET("AdvEffectUpdate");
  return 1;
}

void AdvEffectClearAll(ScriptContext*) { NOT_AVAILABLE_YET("AdvEffectClearAll"); }

}  // namespace adv
