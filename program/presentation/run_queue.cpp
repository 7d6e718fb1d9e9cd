// The layer operation queue and the run commands (not built yet: executing
// the queue and marking a run without transition log once and do nothing).
#include "presentation/run_queue.h"

#include "host/script_log.h"

namespace adv {

int32_t AdvRunExecute(ScriptContext*) {
  AdvLogNotBuilt("AdvRunExecute");
  return 1;
}

void AdvRunNoWaitSet() { AdvLogNotBuilt("AdvRunNoWaitSet"); }

}  // namespace adv
