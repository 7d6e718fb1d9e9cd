// The debug-output core (not built yet: its values are taken off the stack
// and nothing is printed).
#include "interface/debug_commands.h"

#include "script/instruction_set.h"
#include "sys/not_available.h"

namespace adv {

void AdvDebugOutputCore(ScriptContext* ctx, int32_t) {
  for (int i = 0; i < 8; ++i) AdvStackPop(ctx);
  NOT_AVAILABLE_YET("AdvDebugOutputCore");
}

}  // namespace adv
