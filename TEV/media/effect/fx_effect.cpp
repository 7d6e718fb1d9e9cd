// Timed fx effects (not built yet: no sprite carries an effect record until
// the fx calls exist, so these are reached only through a record they made).
#include "media/effect/fx_effect.h"

#include "sys/not_available.h"

namespace tev {

FxEvaluation* FxEffectEvaluate(FxEffectRecord*, FxEvaluation*) {
  NOT_AVAILABLE_YET("FxEffectEvaluate");
  return nullptr;
}

void FxEffectFree(FxEffectRecord*) { NOT_AVAILABLE_YET("FxEffectFree"); }

}  // namespace tev
