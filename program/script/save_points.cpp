// Save points, restarts from a snapshot and the files a snapshot is written
// to (see save_points.h). The snapshot itself is taken and restored by the
// save folder's handlers.
#include "script/save_points.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "shell/program_values.h"
#include "shell/system_files.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// A history path must be shorter than this.
constexpr size_t HistoryPathLimit = 520;

// Set once during static initialisation, read afterwards only.
SnapshotHandlers g_snapshot{};

// Restarts the script from the snapshot just written to the state buffer;
// the context, or null when there is none.
ScriptContext* RestartFromSnapshot() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return nullptr;
  SaveState& state = ctx->saveState;
  AdvScriptReset(ctx);
  state.loadedLength = state.position;
  state.position = 0;
  if (g_snapshot.restore) g_snapshot.restore(ctx);
  state.snapshotValid = 1;
  AdvButtonDeadTimeStart(ctx, 100);
  return ctx;
}

// Continues at label base + labelOffset as a call.
void ResumeAt(ScriptContext* ctx, uint32_t labelOffset) {
  AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnPlain);
  AdvCodeJump(ctx, labelOffset);
}

}  // namespace

void AdvSnapshotHandlersSet(const SnapshotHandlers& handlers) { g_snapshot = handlers; }

// ---- Snapshots ----

void AdvSnapshotTake(ScriptContext* ctx) {
  if (g_snapshot.take) g_snapshot.take(ctx);
}

void AdvSavePointAt(uint32_t pc) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || ctx->saveState.savePointLock) return;
  ctx->saveState.mark = pc;
  ctx->saveState.position = 0;
  AdvSnapshotTake(ctx);
}

// ---- Restore sequence ----

void AdvLoadResumeAt(uint32_t labelOffset) {
  ScriptContext* ctx = RestartFromSnapshot();
  if (!ctx) return;
  if (labelOffset == 0) {
    ctx->code.yield = 1;
  } else {
    ResumeAt(ctx, labelOffset);
  }
}

void AdvLoadResume() {
  ScriptContext* ctx = RestartFromSnapshot();
  if (!ctx) return;
  // The label is read after the restore: it is the snapshot's own.
  const int32_t label = ctx->saveState.loadAfterLabel;
  if (label == -1) {
    ctx->code.yield = 1;
  } else {
    ResumeAt(ctx, static_cast<uint32_t>(label));
  }
}

int32_t AdvLoadAfterLabel(const ScriptContext* ctx) { return ctx->saveState.loadAfterLabel; }

// ---- Writing a snapshot to a file ----

int32_t AdvSaveFileWrite(const char* path) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || !ctx->saveState.stateBuffer) {
    AdvLog(LogKeyError, "save error [%s]", path);
    return 0;
  }
  SaveState& state = ctx->saveState;
  const int32_t length = state.position;
  if (length >= SaveThumbnailOffset) {
    // The thumbnail of the moment goes in only where it fits the snapshot's.
    int32_t snapshotThumbnail = 0;
    std::memcpy(&snapshotThumbnail, state.stateBuffer + offsetof(SaveFileHeader, thumbnailBytes),
                sizeof(snapshotThumbnail));
    if (state.thumbnailPixels && snapshotThumbnail == state.thumbnailBytes &&
        int64_t{SaveThumbnailOffset} + snapshotThumbnail <= length)
      std::memcpy(state.stateBuffer + SaveThumbnailOffset, state.thumbnailPixels, state.thumbnailBytes);
    std::memcpy(state.stateBuffer + offsetof(SaveFileHeader, saveText), state.saveText, SaveTextSize);
  }
  if (!sys::writeFileAtomic(path, state.stateBuffer, static_cast<size_t>(std::max(length, 0)))) {
    AdvLog(LogKeyError, "save error [%s]", path);
    sys::messageBox(TevGetWindowHandle(),
                    sys::cp932("セーブに失敗しました。\n保存先の容量が不足していないか確認してください。"),
                    AdvProgramValues().productName, sys::MbTopmost | sys::MbIconWarning);
    return 0;
  }
  return 1;
}

// ---- History jump ids and files ----

int32_t AdvHistPathMake(uint32_t id, std::string* out) {
  char name[32];
  std::snprintf(name, sizeof(name), "hist%08x.dat", id);
  *out = AdvSaveFilePath(name);
  return out->size() < HistoryPathLimit ? 1 : 0;
}

int32_t AdvHistoryNextId() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  ctx->systemMemory[511] += 1;
  ctx->systemMemory[509] = ctx->systemMemory[511];
  return ctx->systemMemory[509];
}

int32_t AdvHistoryLastId() {
  ScriptContext* ctx = AdvGetScriptContext();
  return ctx ? ctx->systemMemory[509] : 0;
}

void AdvHistorySaveId(uint32_t id) {
  std::string path;
  if (!AdvHistPathMake(id, &path)) {
    AdvLog(LogKeyError, "history_save [%s] - path not enough length", path.c_str());
    return;
  }
  if (AdvSaveFileWrite(path.c_str())) AdvLog(LogKeyCommand, "history_save %s", path.c_str());
}

void AdvHistorySave() {
  ScriptContext* ctx = AdvGetScriptContext();
  // History jumps are the backlog's line buttons: on with its line-button switch.
  if (!ctx || ctx->backlogButtonSettings[2] == 0) return;
  const int32_t id = AdvHistoryNextId();
  ctx->historyJumpId = id;
  AdvHistorySaveId(static_cast<uint32_t>(id));
}

}  // namespace adv
