// The layer block of a save file from arbitrary bytes: read back as a load
// reads it (after a script reset), then the per-frame layer step runs over
// whatever it left, the block is written again and everything is cleared.
// No renderer exists here, so no image is made: the reads, the checks of
// the counts and lengths and the clean-up of half-read layers are what runs.
#include "presentation/sprite_layer.h"
#include "support/save_block_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SaveBlockRun run(data, size);
  if (!run.ready()) return 0;
  adv::ScriptContext* ctx = run.ctx;
  adv::AdvLayerInitAll(ctx->spriteLayers);

  adv::AdvGraphicLoad(&run.input, ctx->tables, ctx->spriteLayers, &ctx->layerWindowTable);
  adv::AdvLayerUpdate(ctx->spriteLayers);

  adv::AdvGraphicSave(&run.output, ctx->spriteLayers, ctx->layerWindowTable);

  adv::AdvLayerInitAll(ctx->spriteLayers);
  return 0;
}
