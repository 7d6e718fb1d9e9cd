// The screen-effect and layer-raster blocks of a save file from arbitrary
// bytes: the effects' block is read as a load reads it (each stored effect
// started again through its command), the raster block right after it, then
// both are written again and everything is cleared. No renderer exists here,
// so no sprite or effect node is made: the reads, their bounds and the
// commands' handling of whatever values they get are what runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "presentation/raster_fx.h"
#include "presentation/screen_effect.h"
#include "presentation/sprite_layer.h"
#include "save/save_state.h"
#include "script/script_context.h"
#include "script/script_runtime.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static bool ready = tev::SystemCreate() != nullptr;
  if (!ready || size > static_cast<size_t>(adv::SaveBufferSize)) return 0;

  auto start = std::make_unique<adv::StartTaskData>();
  adv::AdvSetStartTaskData(start.get());
  adv::ScriptContext* ctx = &start->context;
  ctx->returnList = TevListCreate();
  adv::AdvLayerInitAll(ctx->spriteLayers);

  std::vector<uint8_t> buffer(data, data + size);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(size));
  adv::AdvEffectLoad(&state);
  adv::AdvFxLoad(&state);
  adv::AdvEffectUpdate(ctx);

  static std::vector<uint8_t> saved(adv::SaveBufferSize);
  adv::SaveState out = adv::AdvSaveStateOver(saved.data(), 0);
  adv::AdvEffectSave(&out);
  adv::AdvFxSave(&out);

  adv::AdvEffectClearAll(ctx);
  adv::AdvFxReset();
  adv::AdvLayerInitAll(ctx->spriteLayers);
  adv::AdvReturnListClear(ctx);
  TevListRelease(ctx->returnList);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
