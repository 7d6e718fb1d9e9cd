// The screen-effect and layer-raster blocks of a save file from arbitrary
// bytes: the effects' block is read as a load reads it (each stored effect
// started again through its command), the raster block right after it, then
// both are written again and everything is cleared. No renderer exists here,
// so no sprite or effect node is made: the reads, their bounds and the
// commands' handling of whatever values they get are what runs.
#include "presentation/raster_fx.h"
#include "presentation/screen_effect.h"
#include "presentation/sprite_layer.h"
#include "support/save_block_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SaveBlockRun run(data, size);
  if (!run.ready()) return 0;
  adv::ScriptContext* ctx = run.ctx;
  adv::AdvLayerInitAll(ctx->spriteLayers);

  adv::AdvEffectLoad(&run.input);
  adv::AdvFxLoad(&run.input);
  adv::AdvEffectUpdate(ctx);

  adv::AdvEffectSave(&run.output);
  adv::AdvFxSave(&run.output);

  adv::AdvEffectClearAll(ctx);
  adv::AdvFxReset();
  adv::AdvLayerInitAll(ctx->spriteLayers);
  return 0;
}
