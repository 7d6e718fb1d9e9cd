// The button block of a save file from arbitrary bytes: read back as a load
// reads it (into released groups), written again, and released. No renderer
// exists here, so no button image is made and every named sound fails to
// load: the reads of the group words, the 128 entries with their saved names,
// and the stop at a block cut short are what runs.
#include "interface/button_group.h"
#include "support/save_block_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SaveBlockRun run(data, size);
  if (!run.ready()) return 0;
  adv::ScriptContext* ctx = run.ctx;

  adv::AdvButtonStateRead(&run.input, ctx, &ctx->buttonSystem);
  adv::AdvButtonStateWrite(&run.output, &ctx->buttonSystem);

  adv::AdvButtonReleaseAll(&ctx->buttonSystem);
  return 0;
}
