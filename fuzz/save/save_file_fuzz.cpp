// Whole save files from arbitrary bytes, as a load takes them: the header
// check, then (after a script reset) the restore of every block, then a new
// snapshot of whatever the restore left and its packed previous form. A file
// the check refuses, or a restore that ends early, is logged and nothing
// else happens; nothing may be read or written outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TEV.h"
#include "core/engine_state.h"
#include "save/save_files.h"
#include "save/snapshot.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_context.h"
#include "script/script_runtime.h"
#include "shell/program_values.h"
#include "support/fuzz_support.h"

namespace {

// One start-task block for the whole run, as the game has one: made and set
// up once (its two 2 MB buffers included), reset before every input.
adv::ScriptContext* Context() {
  static adv::StartTaskData* data = [] {
    adv::AdvProgramValues().gameWidth = 1280;
    adv::AdvProgramValues().gameHeight = 720;
    auto* block = new adv::StartTaskData();
    adv::AdvSetStartTaskData(block);
    block->context.returnList = TevListCreate();
    if (!adv::AdvSaveStateInit(&block->context)) std::abort();
    return block;
  }();
  return &data->context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static bool ready = tev::SystemCreate() != nullptr;
  if (!ready) return 0;
  adv::ScriptContext* ctx = Context();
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
  return 0;
}
