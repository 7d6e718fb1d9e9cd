// The full script reset. The interpreter's own state is cleared here; the
// command groups' states are reset by their own code in the order the reset
// gives them, as each group is built.
#include "host/script_runtime.h"

#include <cstring>

#include "TEV.h"
#include "host/script_log.h"

namespace adv {

void AdvReturnListClear(ScriptContext* ctx) {
  if (!ctx->returnList) return;
  // Every node holds a counted block: a DataEntry or a PendingLayerOp.
  while (ctx->returnList->next) TevMemoryFree(reinterpret_cast<void*>(TevListPopFirst(ctx->returnList)));
}

void AdvScriptReset(ScriptContext* ctx) {
  ctx->sceneSkip = 0;
  ctx->historySkip = 0;
  ctx->autoMode = 0;
  ctx->skipMode = 0;
  ctx->layerPriorityValue = 0;
  ctx->ctrlCancel = 0;
  ctx->skipKeyCapture = 0;
  ctx->skipKeyCapturedBits = 0;
  // The message window, animations, raster fx, buttons, save state, sounds,
  // layers, choices, actions, backlog, screen effects and player name are
  // reset by their command groups, which are not built yet.
  AdvLogNotBuilt("AdvScriptReset of the command groups");
  std::memset(&ctx->scriptThread, 0, sizeof(ctx->scriptThread));
  std::memset(&ctx->waitState, 0, sizeof(ctx->waitState));
  ctx->code.scriptPointCount = 0;
  std::memset(ctx->code.scriptPoints, 0, sizeof(ctx->code.scriptPoints));
  std::memset(ctx->valueStack, 0, sizeof(ctx->valueStack));
  ctx->valueStackIndex = 0;
  std::memset(ctx->registers, 0, sizeof(ctx->registers));
  std::memset(ctx->locals, 0, sizeof(ctx->locals));
  ctx->localsTop = 0;
  ctx->frameBase = 0;
  std::memset(ctx->userMemory, 0, sizeof(ctx->userMemory));
  std::memset(&ctx->memoryStack, 0, sizeof(ctx->memoryStack));
  ctx->messagePosted = 0;
  std::memset(ctx->messageSlots, 0, sizeof(ctx->messageSlots));
  AdvReturnListClear(ctx);
}

}  // namespace adv
