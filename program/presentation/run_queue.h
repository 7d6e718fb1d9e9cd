// The layer operation queue and the run commands.
#pragma once

#include <cstdint>

#include "host/script_context.h"

namespace adv {

// Executes and frees every queued PendingLayerOp, oldest first; 1.
int32_t AdvRunExecute(ScriptContext* ctx);
// Makes the next execution of the queue one without a screen transition
// (what run_no_wait sets); the execution clears it again.
void AdvRunNoWaitSet();

}  // namespace adv
