// The layer block of a save file from arbitrary bytes: read back as a load
// reads it (after a script reset), then the per-frame layer step runs over
// whatever it left, the block is written again and everything is cleared.
// No renderer exists here, so no image is made: the reads, the checks of
// the counts and lengths and the clean-up of half-read layers are what runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "save/save_state.h"
#include "script/script_context.h"
#include "script/script_runtime.h"
#include "presentation/sprite_layer.h"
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
  adv::AdvGraphicLoad(&state, ctx->tables, ctx->spriteLayers, &ctx->layerWindowTable);
  adv::AdvLayerUpdate(ctx->spriteLayers);

  static std::vector<uint8_t> saved(adv::SaveBufferSize);
  adv::SaveState out = adv::AdvSaveStateOver(saved.data(), 0);
  adv::AdvGraphicSave(&out, ctx->spriteLayers, ctx->layerWindowTable);

  adv::AdvLayerInitAll(ctx->spriteLayers);
  adv::AdvReturnListClear(ctx);
  TevListRelease(ctx->returnList);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
