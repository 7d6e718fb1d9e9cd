// Whole save files from arbitrary bytes, as a load takes them: the header
// check, then (after a script reset) the restore of every block, then a new
// snapshot of whatever the restore left and its packed previous form. A file
// the check refuses, or a restore that ends early, is logged and nothing
// else happens; nothing may be read or written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "TEV.h"
#include "core/engine_state.h"
#include "save/save_state.h"
#include "script/script_context.h"
#include "script/script_runtime.h"
#include "shell/program_values.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static bool ready = tev::SystemCreate() != nullptr;
  if (!ready) return 0;
  adv::AdvProgramValues().gameWidth = 1280;
  adv::AdvProgramValues().gameHeight = 720;

  auto start = std::make_unique<adv::StartTaskData>();
  adv::AdvSetStartTaskData(start.get());
  adv::ScriptContext* ctx = &start->context;
  ctx->returnList = TevListCreate();
  if (!adv::AdvSaveStateInit(ctx)) std::abort();
  adv::AdvScriptReset(ctx);

  if (adv::AdvSaveImageLoad(ctx, data, size)) {
    adv::AdvSnapshotRestore(ctx);
    const adv::SaveState& state = ctx->saveState;
    if (state.position < 0 || state.position > state.loadedLength) std::abort();
    adv::AdvSavePointAt(ctx->code.pc);
    adv::AdvSnapshotCompress(&ctx->saveState);
    adv::AdvSnapshotExpand(&ctx->saveState);
  }

  adv::AdvScriptReset(ctx);
  adv::AdvSaveStateFree(ctx);
  adv::AdvReturnListClear(ctx);
  TevListRelease(ctx->returnList);
  adv::AdvSetStartTaskData(nullptr);
  return 0;
}
