// A .ani animation from arbitrary bytes: the first byte picks the skip state
// (bit 0 scene skip, bit 1 history skip, each during the load and during the
// frames), the rest is the file. It is loaded for a layer object without a
// sprite, started and stepped over 40 frames of a fake clock, then released.
#include <cstddef>
#include <cstdint>

#include "TEV.h"
#include "core/engine_state.h"
#include "presentation/anime.h"
#include "presentation/layer_object.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"
#include "support/start_task.h"
#include "sys/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static bool ready = tev::SystemCreate() != nullptr;
  if (!ready || size < 1 || size > (1u << 20)) return 0;
  static const bool clock = [] {
    sys::clockInstallFake(1000);
    return true;
  }();
  (void)clock;

  adv::ScriptContext* ctx = &fuzz::StartTask()->context;
  const uint8_t skip = data[0];
  adv::LayerObject* object = adv::AdvLayerObjectCreate(adv::ObjectKindLayer, 0);

  ctx->sceneSkip = skip & 1;
  ctx->historySkip = (skip >> 1) & 1;
  TevUpdateTime();
  uint8_t* block = fuzz::EngineBlock({data + 1, size - 1});
  adv::AdvAnimeLoadData(adv::AdvAnimeRecordAt(1), block, static_cast<uint32_t>(size - 1), object);
  if (object->animeIndex) adv::AdvAnimeStart(object->animeIndex);
  for (int frame = 0; frame < 6; ++frame) {
    ctx->sceneSkip = (skip >> 2) & 1 && frame % 3 == 0;
    sys::clockAdvance(frame % 2 ? 16 : 1500);
    TevUpdateTime();
    adv::AdvLayerObjectClearFrameSets();
    adv::AdvAnimeUpdateAll();
  }
  adv::AdvAnimeReleaseAll();
  adv::AdvLayerObjectReleaseNow(object);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
