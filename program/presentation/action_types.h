// The 28 action types: what one ActionLine does to its layer object while the
// action engine runs it, through up to four operations per type.
//
// Most types change one property by an amount over the line's time: while
// the line runs they write the progress into the object's per-frame action
// set (zeroed every frame, so each update writes the whole value), and when
// it ends the amount goes into the action delta set, which the engine folds
// into the base values when the set is cleared.
//
// Game thread, or the work-thread interpreter under RenderLock.
#pragma once

#include <cstdint>

#include "presentation/action_state.h"

namespace adv {

inline constexpr uint32_t ActionTypeCount = 28;

enum ActionType : uint32_t {
  ActionTypeStraight = 0,
  ActionTypeShake = 1,
  ActionTypeFade = 2,
  ActionTypeWait = 3,
  ActionTypeRotate = 4,
  ActionTypeScale = 5,
  ActionTypeMovepos = 6,
  ActionTypeDecele = 7,
  ActionTypeAccele = 8,
  ActionTypeSound = 9,
  ActionTypeShake2 = 10,
  ActionTypeAnimation = 11,
  ActionTypeAnimationEx = 12,
  ActionTypeScaleEx = 13,
  ActionTypeRotateEx = 14,
  ActionTypeStraight2 = 15,
  ActionTypeMoveRect = 16,
  ActionTypeColor = 17,
  ActionTypeCircle = 18,
  ActionTypeCircle2 = 19,
  ActionTypeMask = 20,
  ActionTypeMaskOut = 21,
  ActionTypeShow = 22,
  ActionTypeHide = 23,
  ActionTypeAlpha = 24,
  ActionTypeStraightDecele = 25,
  ActionTypeEaseMove = 26,
  ActionTypeEaseFade = 27,
};

// create: called when the line starts, with a copy of the line; the timed
// object (one TevMemoryAlloc block holding no other resource, or the shared
// placeholder), or null when the line cannot start yet (the engine retries it).
using ActionCreateOperation = void* (*)(ActionLine line);
// update: every later frame while the line runs.
using ActionUpdateOperation = void (*)(void* timed);
// finish: once, when the line ends (stop 0: complete it) or its set is
// cleared while it runs (stop: the set's stop flag); frees the timed object.
using ActionFinishOperation = void (*)(void* timed, uint32_t stop);
// apply-now: for a line not yet started when its set is cleared without the
// stop flag; applies the line's whole effect at once.
using ActionApplyNowOperation = void (*)(const ActionLine* line);

// Four lists indexed by nType; a null entry: the type has no such operation.
struct ActionTypeOperations {
  ActionFinishOperation finish[ActionTypeCount];
  ActionUpdateOperation update[ActionTypeCount];
  ActionApplyNowOperation applyNow[ActionTypeCount];
  ActionCreateOperation create[ActionTypeCount];
};
extern const ActionTypeOperations ActionTypeTable;

// What creates of types 9, 11, 12, 22 and 23 leave as the line's timed
// object: these act entirely inside create, and no operation reads it.
void* ActionPlaceholder();

}  // namespace adv
