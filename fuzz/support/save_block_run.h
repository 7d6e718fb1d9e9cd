// What the fuzz targets of one save-file block share: the engine state (made
// once for the whole run), the run's start-task record (start_task.h), all
// zeros for each input with an empty return list, the input as a save state
// to read and a save buffer to write into. The return list and the
// installation go when the input's run goes, after whatever the target
// cleared itself.
// Game-program targets only (the system layer's and the engine's targets see
// none of these types).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "script/script_runtime.h"
#include "support/fuzz_support.h"
#include "support/start_task.h"

namespace fuzz {

class SaveBlockRun {
 public:
  SaveBlockRun(const uint8_t* data, size_t size) {
    QuietLog();
    static const bool engineReady = tev::SystemCreate() != nullptr;
    // A block longer than a save buffer never reaches a reader.
    if (!engineReady || size > static_cast<size_t>(adv::SaveBufferSize)) return;
    ctx = &StartTask()->context;
    ctx->returnList = TevListCreate();
    input_.assign(data, data + size);
    input = adv::AdvSaveStateOver(input_.data(), static_cast<int32_t>(size));
    static std::vector<uint8_t> saved(adv::SaveBufferSize);
    output = adv::AdvSaveStateOver(saved.data(), 0);
  }
  ~SaveBlockRun() {
    if (!ctx) return;
    adv::AdvReturnListClear(ctx);
    TevListRelease(ctx->returnList);
    adv::AdvSetStartTaskData(nullptr);
  }
  SaveBlockRun(const SaveBlockRun&) = delete;
  SaveBlockRun& operator=(const SaveBlockRun&) = delete;

  // False when the input is skipped (no engine state, or too long).
  bool ready() const { return ctx != nullptr; }

  adv::ScriptContext* ctx = nullptr;
  adv::SaveState input{};   // over a copy of the input bytes
  adv::SaveState output{};  // over the shared save buffer, empty

 private:
  std::vector<uint8_t> input_;
};

}  // namespace fuzz
