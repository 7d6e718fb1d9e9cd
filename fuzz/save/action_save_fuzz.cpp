// The action block of a save state from arbitrary bytes: read as a load
// reads it, stepped over a few frames of a fake clock (the lines' layer
// objects have no sprites), written again and cleared.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "presentation/action_engine.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"
#include "support/start_task.h"
#include "sys/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static bool ready = tev::SystemCreate() != nullptr;
  if (!ready || size > static_cast<size_t>(adv::SaveBufferSize)) return 0;
  static const bool clock = [] {
    sys::clockInstallFake(1000);
    return true;
  }();
  (void)clock;

  adv::ScriptContext* ctx = &fuzz::StartTask()->context;
  TevUpdateTime();

  std::vector<uint8_t> buffer(data, data + size);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(size));
  adv::AdvActionLoad(&state, &ctx->actionState);
  for (int frame = 0; frame < 8; ++frame) {
    sys::clockAdvance(frame % 2 ? 16 : 400);
    TevUpdateTime();
    adv::AdvActionUpdate(&ctx->actionState);
  }
  static std::vector<uint8_t> saved(adv::SaveBufferSize);
  adv::SaveState out = adv::AdvSaveStateOver(saved.data(), 0);
  adv::AdvActionSave(&ctx->actionState, &out);
  adv::AdvActionUninitAll(&ctx->actionState);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
