// Timed fx effects (not built yet: no sprite carries an effect record until
// the fx calls exist, so these are reached only through a record they made).
#include "media/effect/fx_effect.h"

#include "core/error_report.h"

namespace tev {

FxEvaluation* FxEffectEvaluate(FxEffectRecord*, FxEvaluation*) {
  LogNotBuilt("FxEffectEvaluate");
  return nullptr;
}

void FxEffectFree(FxEffectRecord*) { LogNotBuilt("FxEffectFree"); }

}  // namespace tev
