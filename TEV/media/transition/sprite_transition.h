// Sprite cross-fades: the record behind a TransitionHandle and its draw.
//
// A handle is made zeroed by TevSpriteCreateTransitionHandle and started by
// TevSpriteSetTransition, which sets both sprites' transitionKind (their own
// nodes then draw nothing) and puts a node of the handle (TransitionDraw) in
// front of the appearing sprite's node. The node blends the disappearing
// sprite out and the appearing one in over the duration; the draw that sees
// the whole duration moves the handle to state 2. TevSpriteCancelTransition
// ends it in its final picture: the appearing sprite draws itself again, the
// disappearing one is released, the node goes and the handle is zeroed.
//
// Game thread inside RenderLock; the node is linked and unlinked under
// RenderListLock, and TransitionDraw runs in the frame render's walk.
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

struct TransitionDrawParams;

inline constexpr int32_t TransitionIdle = 0;
inline constexpr int32_t TransitionRunning = 1;
inline constexpr int32_t TransitionFinished = 2;
// What TevSpriteGetTransitionState gives for a null handle.
inline constexpr int32_t TransitionNoHandle = 3;
// The one kind that draws a blend.
inline constexpr int32_t TransitionKindCrossFade = 1;

// The RenderCallback of a handle's node: draws the cross-fade's frame with
// the renderer and moves the handle to state 2 once its duration has passed.
// Always 1 (the node stays until the handle is cancelled).
int32_t TransitionDraw(void* renderer, void* object);

// The weight of the appearing sprite at the frame clock now: elapsed /
// duration, 1 for a duration of 0. Sets state 2 once the duration is reached.
float TransitionProgress(TransitionHandle* handle, uint32_t now);

// The draw records of a frame at progress t, for the software renderer and
// for the GPU renderer: which sprites are drawn, with which alpha and where.
// False when nothing is to be drawn (a sprite that is needed is hidden).
bool TransitionParamsDib(const TransitionHandle& handle, float t, TransitionDrawParams* out);
bool TransitionParamsD3D(const TransitionHandle& handle, float t, TransitionDrawParams* out);

// A sprite about to be released while it still takes part in a cross-fade
// (its transitionKind is set): every cross-fade node of the sprite's render
// list forgets it, so no draw reads the released record. The caller holds
// RenderListLock.
void TransitionForgetSprite(SpriteRecord* sprite);

}  // namespace tev
