// Render object, render lists and the frame render: operations for other
// engine subsystems.
#pragma once

#include "TEV.h"

namespace tev {

// Moves a node after its priority changed.
void RenderListResort(TevRenderNode* node, int32_t priority);
// Unlinks and frees the first node holding object; the caller holds RenderListLock. 1, or 0 when none.
int32_t RenderListRemove(void* head, void* object);
// RenderListRemove inside RenderListLock.
int32_t RenderListRemoveLocked(void* head, void* object);
// The game thread's per-frame render; 1 when drawn or handled, 0 when skipped.
int32_t RenderFrame();

}  // namespace tev
