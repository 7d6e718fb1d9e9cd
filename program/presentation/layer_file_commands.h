// The layer image file commands of group 0x12 (layer_file_commands.cpp) and
// the scaled layer copy a restored layer repeats.
//
// Interpreter thread under RenderLock.
#pragma once

#include <cstdint>

#include "presentation/sprite_layer_state.h"

namespace adv {

// Scales the image of the slot's source layer (other-layer word) into the
// whole image of its destination layer (first parameter) by the method
// (second parameter), on the layers of the start task's script context. 0
// with the range message for a layer outside 0-127, else 1.
int32_t AdvLayerStretchCopy(const LayerSlot& slot);

}  // namespace adv
