// Screen effects (not built yet: the step and the reset log once and change
// nothing).
#include "presentation/screen_effect.h"

#include "script/script_log.h"

namespace adv {

int32_t AdvEffectUpdate(ScriptContext*) {
  AdvLogNotBuilt("AdvEffectUpdate");
  return 1;
}

void AdvEffectClearAll(ScriptContext*) { AdvLogNotBuilt("AdvEffectClearAll"); }

}  // namespace adv
