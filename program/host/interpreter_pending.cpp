// The interpreter loop and the script messages are built separately; until
// they land, these bodies keep the start task's calls in place. The tick and
// the loop run nothing; the release frees what the load made, so that the
// start task's exit leaks nothing.
#include "TEV.h"
#include "host/script_files.h"
#include "host/script_log.h"
#include "host/script_runtime.h"
#include "presentation/graphic_table.h"

namespace adv {

void AdvScriptStep(ScriptContext*) { AdvLogNotBuilt("AdvScriptStep"); }

int32_t AdvScriptRun(ScriptContext*) {
  AdvLogNotBuilt("AdvScriptRun");
  return 1;
}

uint32_t GetSkipMask() {
  AdvLogNotBuilt("GetSkipMask");
  return 0;
}

void AdvScriptUninit(ScriptContext* ctx) {
  AdvLogNotBuilt("AdvScriptUninit");
  if (ctx->returnList) {
    AdvReturnListClear(ctx);
    TevListRelease(ctx->returnList);
    ctx->returnList = nullptr;
  }
  if (ctx->openDataFiles) {
    TevListRelease(ctx->openDataFiles);
    ctx->openDataFiles = nullptr;
  }
  if (ctx->render) {
    TevRenderSetActive(nullptr);
    TevRenderUninit(ctx->render);
    ctx->render = nullptr;
  }
  AdvGraphicTableFree();
  AdvScriptFilesFree(ctx);
}

void AdvMessagePost(int32_t slot, int32_t parameter) {
  AdvLogNotBuilt("AdvMessagePost");
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || slot < 0 || slot >= 8) return;
  ctx->messageSlots[slot][0] = 1;
  ctx->messageSlots[slot][1] = parameter;
  ctx->messagePosted = 1;
}

}  // namespace adv
