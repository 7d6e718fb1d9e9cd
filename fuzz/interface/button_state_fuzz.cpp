// The button block of a save file from arbitrary bytes: read back as a load
// reads it (into released groups), written again, and released. No renderer
// exists here, so no button image is made and every named sound fails to
// load: the reads of the group words, the 128 entries with their saved names,
// and the stop at a block cut short are what runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "interface/button_group.h"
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

  std::vector<uint8_t> buffer(data, data + size);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(size));
  adv::AdvButtonStateRead(&state, ctx, &ctx->buttonSystem);

  static std::vector<uint8_t> saved(adv::SaveBufferSize);
  adv::SaveState out = adv::AdvSaveStateOver(saved.data(), 0);
  adv::AdvButtonStateWrite(&out, &ctx->buttonSystem);

  adv::AdvButtonReleaseAll(&ctx->buttonSystem);
  adv::AdvReturnListClear(ctx);
  TevListRelease(ctx->returnList);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
