// The layers' recorded pixel operations (not built yet: a replay logs once
// and changes nothing).
#include "presentation/layer_pixel_ops.h"

#include "script/script_log.h"

namespace adv {

int32_t AdvLayerSlotReplay(SpriteLayer*, int32_t, const LayerSlot&) {
  AdvLogNotBuilt("AdvLayerSlotReplay");
  return 1;
}

}  // namespace adv
