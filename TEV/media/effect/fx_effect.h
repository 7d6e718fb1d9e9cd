// Timed fx effects: a wave over a sprite, or over the whole picture, whose
// strength rises over a time, whose phase loops, and which can fade back out
// and then switches itself off. The raster wave (index 0) is the only effect.
//
// A sprite carries its record (SpriteRecord::fx); the whole picture has one
// record of its own, drawn by a node in the active render list. Commands run
// in the task pass, evaluation in the frame render; both on the game thread
// under RenderLock. Nodes are linked and unlinked under RenderListLock.
#pragma once

#include <cstdint>

#include "TEV.h"
#include "media/render/render_device.h"

namespace tev {

// A timed fx effect: the sprite's (allocated zero-filled by the first fx call
// on it) or the whole picture's.
struct FxEffectRecord {
  int32_t fadingBack;  // 1 while the effect runs back to nothing
  uint32_t startTime;  // frame clock at the start or at the fade-back start
  uint32_t duration;   // ms of the rise or of the fade back
  int32_t state;       // FxStateOff, FxStateRunning, FxStateFadingBack
  int32_t effect;      // effect index (0: raster)
  void* params;        // the engine's copy of the caller's parameter block
  void* values;        // the current values, rewritten by each evaluation
};

inline constexpr int32_t FxStateOff = 0;
inline constexpr int32_t FxStateRunning = 1;
inline constexpr int32_t FxStateFadingBack = 2;

// The commands of TevSpriteSetFxEffect and TevSetFxEffect.
inline constexpr int32_t FxCommandClear = 0;
inline constexpr int32_t FxCommandStart = 1;
inline constexpr int32_t FxCommandFadeBack = 2;

// Starts the effect: copies the parameter block, state running from now.
// 1, or 0 (last error 6) for an unknown index, no parameters or no memory;
// nothing half-allocated stays.
int32_t FxEffectStart(FxEffectRecord* record, int32_t index, uint32_t duration, const void* params);
// Frees both blocks; state off.
void FxEffectClear(FxEffectRecord* record);
// Evaluates the record at the frame clock into out for a draw; out, or null
// when the effect gives nothing to draw (off, or the effect switch is off:
// the timing advances either way). Last error 6 for a null record or out.
FxEvaluation* FxEffectEvaluate(FxEffectRecord* record, FxEvaluation* out);
// Frees the record and its blocks.
void FxEffectFree(FxEffectRecord* record);

// The render callback of the whole-picture node.
int32_t ScreenFxDraw(void* renderer, void* object);
// A render object is being released with its nodes: a whole-picture effect
// drawn by it ends (its blocks are freed). Called under RenderListLock.
void ScreenFxForgetRender(TevRender* render);

// The one phase origin of every fx effect: unset until the first evaluation.
// For tests that need a known origin.
void FxPhaseOriginReset();

}  // namespace tev
