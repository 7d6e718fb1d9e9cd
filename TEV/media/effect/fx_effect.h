// Timed fx effects on sprites: what the sprites use of them (evaluation for a
// draw, release with the sprite). Game thread inside RenderLock.
#pragma once

#include "media/render/render_device.h"

namespace tev {

// A sprite's timed fx effect (allocated by the first fx call on the sprite).
struct FxEffectRecord;

// Evaluates the record at the frame clock into out for a draw; out, or null
// when the effect gives nothing to draw.
FxEvaluation* FxEffectEvaluate(FxEffectRecord* record, FxEvaluation* out);
// Frees the record and its blocks.
void FxEffectFree(FxEffectRecord* record);

}  // namespace tev
