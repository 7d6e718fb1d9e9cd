// Data files (not built yet: nothing is ever opened, so closing frees only
// the empty list).
#include "interface/data_file.h"

#include "TEV.h"
#include "script/script_log.h"

namespace adv {

void AdvDataFileCloseAll(ScriptContext* ctx) {
  AdvLogNotBuilt("AdvDataFileCloseAll");
  TevListRelease(ctx->openDataFiles);
  ctx->openDataFiles = nullptr;
}

}  // namespace adv
