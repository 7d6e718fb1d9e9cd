// The layer display commands (group 0x03): putting images on sprite layers
// and taking them away, per-layer transitions, speaker portraits, showing,
// hiding and locking layers, child links, animations on a layer and a copy of
// the back buffer. What they change becomes visible at the next run.
//
// Game thread, or the work-thread interpreter, under RenderLock; the
// asynchronous sp_load job runs on the engine work thread and takes
// RenderLock only to store its result.
#pragma once

#include <cstdint>

namespace adv {

// Logs "graph error : 範囲外の値を指定しています。no = %d" (window 0) for a
// number outside 0-127 and returns false.
bool AdvLayerNumberCheck(int32_t number);

// Binds the handlers of the layer display commands in the CommandGroupTable.
void AdvLayerCommandsBind();

}  // namespace adv
