// The recorded pixel operations of the layers (types 1-13 in a slot's type
// word): what a load replays so that a layer's image looks as it did when it
// was saved. Game thread, or the work-thread interpreter, under RenderLock.
#pragma once

#include <cstdint>

#include "presentation/sprite_layer_state.h"

namespace adv {

// Replays the operation recorded in slot of layer (type 1-13, the child-link
// bit masked off; type 11 does nothing) on the layers; 1, or 0 when it fails.
int32_t AdvLayerSlotReplay(SpriteLayer* layers, int32_t layer, const LayerSlot& slot);
// Runs the operation of the given type with the slot's values on layer (the
// commands call it once after recording; the replay with the slot's type).
int32_t AdvLayerOperationRun(SpriteLayer* layers, int32_t layer, const LayerSlot& slot, uint32_t type);

}  // namespace adv
