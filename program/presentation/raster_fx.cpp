// Per-layer raster effects (not built yet: the reset logs once).
#include "presentation/raster_fx.h"

#include "sys/not_available.h"

namespace adv {

void AdvFxReset() { NOT_AVAILABLE_YET("AdvFxReset"); }
void AdvFxSlotRelease(uint32_t) { NOT_AVAILABLE_YET("AdvFxSlotRelease"); }

}  // namespace adv
