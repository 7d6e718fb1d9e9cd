// Data files (not built yet: nothing is ever opened, so closing frees only
// the empty list).
#include "interface/data_file.h"

#include "TEV.h"
#include "sys/not_available.h"

namespace adv {

void AdvDataFileCloseAll(ScriptContext* ctx) {
  NOT_AVAILABLE_YET("AdvDataFileCloseAll");
  TevListRelease(ctx->openDataFiles);
  ctx->openDataFiles = nullptr;
}

}  // namespace adv
