// The script runtime around the interpreter loop (see script_runtime.h). The
// interpreter's own state is handled here; each command group's state is
// reset and released by its own code, called in the order the reset gives.
#include "script/script_runtime.h"

#include <atomic>
#include <cstring>

#include "TEV.h"
#include "script/decoded_script.h"
#include "script/save_buffer.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "interface/button_group.h"
#include "interface/data_file.h"
#include "interface/http_download.h"
#include "interface/player_name.h"
#include "interface/select.h"
#include "presentation/action_engine.h"
#include "presentation/anime.h"
#include "presentation/graphic_table.h"
#include "presentation/raster_fx.h"
#include "presentation/run_queue.h"
#include "presentation/screen_effect.h"
#include "presentation/sprite_layer.h"
#include "sys/text_codec.h"
#include "text/backlog.h"
#include "text/bgm.h"
#include "text/message_window.h"
#include "text/sound_effect.h"
#include "text/sound_state.h"
#include "text/voice.h"

namespace adv {
namespace {

// Read by both interpreter threads (and by the text code); written by the
// script tick and the work-thread loop.
std::atomic<int32_t> g_contextId{ContextMain};

// The bytes of one op_call (instruction word, command code, result register).
constexpr uint32_t CallSize = 12;

bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

}  // namespace

void AdvReturnListClear(ScriptContext* ctx) {
  if (!ctx->returnList) return;
  // Every node holds a counted block: a DataEntry or a PendingLayerOp.
  while (TevListNode* node = ctx->returnList->next) {
    const bool layerOp = node->id == ListLayerOp;
    void* block = reinterpret_cast<void*>(TevListPopFirst(ctx->returnList));
    if (layerOp)
      AdvLayerOpDiscard(static_cast<PendingLayerOp*>(block));
    else
      TevMemoryFree(block);
  }
}

void AdvScriptReset(ScriptContext* ctx) {
  TevEndUpdate();
  ctx->sceneSkip = 0;
  ctx->historySkip = 0;
  ctx->autoMode = 0;
  ctx->skipMode = 0;
  ctx->layerPriorityValue = 0;
  ctx->ctrlCancel = 0;
  ctx->skipKeyCapture = 0;
  ctx->skipKeyCapturedBits = 0;
  ClickSkipAllowed = 0;
  ClickSkipBits = 0;
  ClickSkipEnable = 1;
  TextDoneFlags[0] = 0;
  TextDoneFlags[1] = 0;
  AdvAnimeReleaseAll();
  AdvFxReset();
  AdvTextWindowReset(&ctx->messageWindow);
  AdvButtonReleaseAll(&ctx->buttonSystem);
  AdvSaveStateClear(ctx);
  AdvSeReleaseAll(&ctx->soundState);
  AdvBgmReleaseAll(&ctx->soundState);
  AdvVoiceReset(&ctx->soundState);
  AdvLayerInitAll(ctx->spriteLayers);
  AdvSelectRelease(&ctx->selectState);
  AdvActionUninitAll(&ctx->actionState);
  AdvHistoryClear(&ctx->historyLog);
  std::memset(&ctx->scriptThread, 0, sizeof(ctx->scriptThread));
  // Pops the script point of a running effect, so it comes before the points
  // are cleared.
  AdvEffectClearAll(ctx);
  AdvPlayerNameBoxDestroy();
  std::memset(&ctx->waitState, 0, sizeof(ctx->waitState));
  AdvScriptPointClear(ctx);
  std::memset(ctx->valueStack, 0, sizeof(ctx->valueStack));
  ctx->valueStackIndex = 0;
  std::memset(ctx->registers, 0, sizeof(ctx->registers));
  std::memset(ctx->locals, 0, sizeof(ctx->locals));
  ctx->localsTop = 0;
  ctx->frameBase = 0;
  std::memset(ctx->userMemory, 0, sizeof(ctx->userMemory));
  std::memset(&ctx->memoryStack, 0, sizeof(ctx->memoryStack));
  ctx->messagePosted = 0;
  std::memset(ctx->messageSlots, 0, sizeof(ctx->messageSlots));
  AdvButtonChildLinkClear();
  std::memset(&ctx->playerNameState, 0, sizeof(ctx->playerNameState));
  AdvVoiceCallClear(&ctx->soundState);
  AdvDataFileFreeAll(ctx);  // data files do not outlive a reset or a load
  AdvReturnListClear(ctx);
}

void AdvScriptUninit(ScriptContext* ctx) {
  AdvTextWindowRelease(&ctx->messageWindow);
  AdvButtonReleaseAll(&ctx->buttonSystem);
  AdvSeReleaseAll(&ctx->soundState);
  AdvBgmReleaseAll(&ctx->soundState);
  AdvVoiceReset(&ctx->soundState);
  AdvActionUninitAll(&ctx->actionState);
  AdvFxReset();
  AdvLayerInitAll(ctx->spriteLayers);
  AdvAnimeReleaseAll();
  AdvSelectRelease(&ctx->selectState);
  // Snow, petals and the flash hold sprites of their own; a running effect's
  // script point goes with the return list after it.
  AdvEffectClearAll(ctx);
  AdvReturnListClear(ctx);
  AdvPlayerNameBoxDestroy();
  AdvSaveStateFree(ctx);
  AdvDataFileCloseAll(ctx);
  AdvGraphicTableFree();
  // The code goes first and the tables last, as the script load made them.
  AdvDecodedScriptRelease();
  TevMemoryFree(ctx->code.code);
  ctx->code.code = nullptr;
  ctx->code.codeSize = 0;
  ctx->code.pc = 0;
  AdvHttpResponseFree();
  TevListRelease(ctx->returnList);
  ctx->returnList = nullptr;
  if (ctx->render) {
    // Releasing leaves the engine's active object as it is; nothing may reach
    // the freed object through it afterwards.
    if (TevRenderGetActive() == ctx->render) TevRenderSetActive(nullptr);
    TevRenderUninit(ctx->render);
    ctx->render = nullptr;
  }
  AdvScriptFilesFree(ctx);
}

int32_t AdvCommandRewind() {
  if (FastForward()) return 0;
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  if (ctx->code.pc < CallSize) {
    AdvLog(LogKeyError, "[%u]command rewind before the start of the script", ctx->code.pc);
    return 0;
  }
  ctx->code.pc -= CallSize;
  return 1;
}

int32_t AdvScriptPointPush() {
  if (FastForward()) return 0;
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  ScriptCode& code = ctx->code;
  if (code.scriptPointCount < 0) code.scriptPointCount = 0;
  if (code.scriptPointCount >= ScriptPointCount) {
    AdvLog(LogKeyError, "[%d]script point push stack over", static_cast<int32_t>(code.pc));
    return -1;
  }
  code.scriptPoints[code.scriptPointCount++] = code.pc;
  return static_cast<int32_t>(code.pc);
}

uint32_t AdvScriptPointPop() {
  if (FastForward()) return 0;
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return 0;
  ScriptCode& code = ctx->code;
  if (code.scriptPointCount > ScriptPointCount) code.scriptPointCount = ScriptPointCount;
  if (code.scriptPointCount <= 0) {
    code.scriptPointCount = 0;
    AdvLog(LogKeyError, "[%d]script point pop stack none", static_cast<int32_t>(code.pc));
    return 0;
  }
  uint32_t point = code.scriptPoints[--code.scriptPointCount];
  code.scriptPoints[code.scriptPointCount] = 0;
  return point;
}

void AdvScriptPointClear(ScriptContext* ctx) {
  ctx->code.scriptPointCount = 0;
  std::memset(ctx->code.scriptPoints, 0, sizeof(ctx->code.scriptPoints));
}

int32_t AdvLayerOpQueue(const PendingLayerOp* op) {
  ScriptContext* ctx = AdvGetScriptContext();
  auto* copy = static_cast<PendingLayerOp*>(TevMemoryAlloc(sizeof(PendingLayerOp), 1));
  if (copy) {
    *copy = *op;
    // Appended, so the queue runs in the order of the calls.
    if (ctx && TevListPushLast(ctx->returnList, reinterpret_cast<intptr_t>(copy), ListLayerOp)) return 1;
    TevMemoryFree(copy);
  }
  AdvErrorLog("%s : code[0x%08X]", sys::cp932("メモリ不足発生"), op->code);
  return 0;
}

int32_t AdvScriptContextIdGet() { return g_contextId.load(std::memory_order_relaxed); }
void AdvScriptContextIdSet(int32_t id) { g_contextId.store(id, std::memory_order_relaxed); }

void AdvCodeRestart(ScriptContext* ctx) { ctx->code.pc = ctx->code.startOffset; }

void AdvButtonDeadTimeStart(ScriptContext* ctx, uint32_t ms) {
  ctx->buttonSystem.dwInvalidStart = TevtimeGetTime();
  ctx->buttonSystem.dwInvalidTime = ms;
}

}  // namespace adv
