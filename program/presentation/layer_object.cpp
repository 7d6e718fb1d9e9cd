// Layer objects (not built yet: the per-frame steps log once).
#include "presentation/layer_object.h"

#include "host/script_log.h"

namespace adv {

void AdvLayerObjectClearFrameSets() { AdvLogNotBuilt("AdvLayerObjectClearFrameSets"); }
void AdvLayerObjectApplyAll() { AdvLogNotBuilt("AdvLayerObjectApplyAll"); }

}  // namespace adv
