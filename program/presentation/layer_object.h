// Layer objects: every visible image of the game tied to its engine sprite.
// Game thread.
#pragma once

namespace adv {

// Zero-fills the per-frame contribution area of every live layer object
// (before the script step of each frame).
void AdvLayerObjectClearFrameSets();
// Applies every live layer object's sums to its engine sprite (last in each
// frame; the only place where they reach the sprite).
void AdvLayerObjectApplyAll();

}  // namespace adv
