// Sprite cross-fades: the record behind a TransitionHandle. A handle is made
// zeroed by TevSpriteCreateTransitionHandle, started by
// TevSpriteSetTransition, reaches state 2 when its cross-fade has run its
// whole duration, and goes back to idle (zeroed) by TevSpriteCancelTransition,
// which leaves the appearing sprite drawing itself and releases the
// disappearing one.
//
// The cross-fade drawing is not built yet: a started handle is finished at
// once, so the game's next layer step cancels it and the new picture stands
// without a blend.
//
// Game thread inside RenderLock.
#pragma once

#include <cstdint>

#include "TEV.h"

struct TransitionHandle {
  int32_t kind;   // only kind 1 (cross-fade) draws
  int32_t state;  // 0 idle, 1 running, 2 finished
  TevRender* renderList;
  SpriteRecord* appearing;     // fades in, or null
  SpriteRecord* disappearing;  // fades out and is released at the end, or null
  int32_t reserved;            // -1 once started; not read
  uint32_t duration;           // ms
  uint32_t startTime;          // frame clock at the start (given by the caller)
};

namespace tev {

inline constexpr int32_t TransitionIdle = 0;
inline constexpr int32_t TransitionRunning = 1;
inline constexpr int32_t TransitionFinished = 2;
// What TevSpriteGetTransitionState gives for a null handle.
inline constexpr int32_t TransitionNoHandle = 3;

}  // namespace tev
