// The layers' recorded pixel operations (not built yet: a replay logs once
// and changes nothing).
#include "presentation/layer_pixel_ops.h"

#include "sys/not_available.h"

namespace adv {

int32_t AdvLayerSlotReplay(SpriteLayer*, int32_t, const LayerSlot&) {
  NOT_AVAILABLE_YET("AdvLayerSlotReplay");
  return 1;
}

}  // namespace adv
