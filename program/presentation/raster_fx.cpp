// Per-layer raster effects (not built yet: the reset logs once).
#include "presentation/raster_fx.h"

#include "script/script_log.h"

namespace adv {

void AdvFxReset() { AdvLogNotBuilt("AdvFxReset"); }
void AdvFxSlotRelease(uint32_t) { AdvLogNotBuilt("AdvFxSlotRelease"); }

}  // namespace adv
