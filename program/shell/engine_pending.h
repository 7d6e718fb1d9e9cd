// Engine exports the game program calls whose engine side is not built yet:
// the strip animations of sprites (the message window's status icons). Each
// keeps the export's final name and signature; its body, in
// engine_pending.cpp, logs once that it is not available yet. They go when
// the engine exports them.
#pragma once

#include <cstdint>

#include "TEV.h"

extern "C" {

// A strip animation of the sprite's cells (mode, ms per cell); the task or null.
TaskRecord* TevAnimation(SpriteRecord* sprite, int32_t mode, int32_t frameTime);
// Back to the first cell from now; 1.
int32_t TevAnimationReset(TaskRecord* task);
// The animation's ms per cell.
int32_t TevAnimationGetTime(TaskRecord* task);
// Sets the ms per cell, counted from now; 1.
int32_t TevAnimationSetTime(TaskRecord* task, int32_t ms);
// Ends the animation's task; 1, 0 for null.
int32_t TevAnimationRelease(TaskRecord* task);

}  // extern "C"
