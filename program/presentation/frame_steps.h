// The per-frame steps of the presentation commands that the start task runs
// after the script step, in this order: the action sets, the .ani
// animations, the sprite layers. Game thread.
#pragma once

#include "host/script_context.h"

namespace adv {

// Advances all 16 action sets by one frame.
void AdvActionUpdate(ActionState* state);
// Advances every running .ani animation by one frame.
void AdvAnimeUpdateAll();
// The per-frame step of the 128 sprite layers.
void AdvLayerUpdate(SpriteLayer* layers);

}  // namespace adv
