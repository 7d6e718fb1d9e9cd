// The 128 sprite layers of the script (SpriteLayer) and the window-layer
// table. Game thread.
#pragma once

#include <cstdint>

#include "host/script_context.h"

namespace adv {

// Clears all 128 layers at once and re-initialises the window-layer table
// (script load, reset and release).
void AdvLayerInitAll(SpriteLayer* layers);
// Deferred clear of one layer before it gets a new image: its sprite stays on
// screen until the next run releases it.
void AdvLayerRelease(SpriteLayer* layer);
// The per-frame step of the 128 layers (the start task, after the animations).
void AdvLayerUpdate(SpriteLayer* layers);
// Gives layer number `layer` the image called name (as sp_set does: hidden
// until the next run; a "#AARRGGBB" name paints width x height pixels); 1, or
// 0 when no image could be made.
int32_t AdvLayerLoad(ScriptContext* ctx, int32_t layer, const char* name, int32_t width, int32_t height);

}  // namespace adv
