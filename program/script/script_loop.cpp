// The interpreter loop, the script tick and work-thread mode (see
// script_loop.h).
//
// Bounds: the loop fetches a word only when a whole word lies between the PC
// and the end of the code; a PC at the end stops the loop, and a PC past it or
// before a cut-off word is logged and set to the end. The core instructions
// check their own operand words (AdvCoreInstructionRun), so no jump, unaligned
// PC or truncated instruction reads outside the code.
#include "script/script_loop.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "TEV.h"
#include "script/instruction_set.h"
#include "script/render_lock.h"
#include "save/save_state.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/script_thread.h"
#include "script/skip_mask.h"
#include "interface/button_group.h"
#include "interface/system_button.h"
#include "presentation/action_engine.h"
#include "presentation/run_queue.h"
#include "presentation/screen_effect.h"
#include "presentation/sprite_layer.h"
#include "sys/text_codec.h"
#include "text/backlog.h"
#include "text/message_window.h"

namespace adv {
namespace {

// 1 from work_thread_begin until the work thread's job has finished with the
// script (after it cleared the running flag). Written by the game thread
// (begin) and the work thread (end of the job), release; read acquire.
std::atomic<int32_t> g_workJobAlive{0};

// The bytes of one op_call; a history skip ends on the instruction at its target.
constexpr uint32_t CallSize = 12;
// The layer that covers the screen at the end of a history skip, its picture
// ("#" and ARGB: opaque black) and the display operation that shows it.
constexpr int32_t CoverLayer = 65;
constexpr const char* CoverImage = "#FF000000";
constexpr uint32_t LayerShowCode = 0x030003;
constexpr uint32_t ButtonDeadTimeMs = 100;

std::atomic_ref<int32_t> Running(ScriptCode& code) { return std::atomic_ref<int32_t>(code.running); }
std::atomic_ref<int32_t> WorkMode(ScriptCode& code) { return std::atomic_ref<int32_t>(code.workThreadMode); }

bool WholeWordAtPc(const ScriptCode& code) {
  return code.code && code.pc <= code.codeSize && code.codeSize - code.pc >= 4;
}

void LogInternalError(const ScriptContext* ctx) {
  static const char* const text = sys::cp932("内部エラー");
  AdvLog(LogKeyError, "[%d]%s code = [0x%08X]", static_cast<int32_t>(ctx->code.pc), text, ctx->code.currentCommand);
}

// A word outside group 1 in the instruction stream: logged and skipped.
void LogCommandError(const ScriptContext* ctx, uint32_t word, const char* which) {
  static const char* const text = sys::cp932("内部コマンドエラー");
  int32_t pc = static_cast<int32_t>(ctx->code.pc);
  AdvLog(LogKeyError, "[%d]%s%s code = [0x%08X]", pc, text, which, word);
  AdvLog(LogKeyCommand, "[%d]%s%s code = [0x%08X]", pc, text, which, word);
}

// Runs the instruction word just fetched (the PC is past it).
void Execute(ScriptContext* ctx, uint32_t word, const char* which) {
  ctx->code.currentCommand = word;
  if (CommandGroupOf(word) == CoreGroup) {
    if (!AdvCoreInstructionRun(ctx, word)) LogInternalError(ctx);
  } else {
    LogCommandError(ctx, word, which);
  }
}

// Ends a history skip that has reached its target: a fresh snapshot, the
// backlog's jump (when one is set), the screen covered at once, and the
// script resumes at the load-after label or next frame.
void HistorySkipEnd(ScriptContext* ctx) {
  ScriptCode& code = ctx->code;
  AdvLog(LogKeyCommand, "history_skip end [%x:%x]", static_cast<uint32_t>(ctx->historySkipTarget), code.pc);
  AdvDumpReturnStack(ctx);
  AdvSnapshotForgetPrevious(ctx);
  AdvSavePointAt(code.pc);
  if (uint32_t jump = AdvHistoryLineJump(&ctx->historyLog)) AdvLoadResumeAt(jump);

  ctx->historySkip = 0;
  AdvLayerRelease(&ctx->spriteLayers[CoverLayer]);
  TevSystemParameters params{};
  TevGetSystemParameters(&params);
  AdvLayerLoad(ctx, CoverLayer, CoverImage, params.virtualWidth, params.virtualHeight);
  PendingLayerOp show{};
  show.code = LayerShowCode;
  show.params[0] = CoverLayer;
  AdvLayerOpQueue(&show);
  AdvRunNoWaitSet();
  AdvLog(LogKeyCommand, "force run_no_wait");
  AdvRunExecute(ctx);

  AdvButtonDeadTimeStart(ctx, ButtonDeadTimeMs);
  int32_t loadAfter = AdvLoadAfterLabel(ctx);
  if (loadAfter == -1) {
    code.yield = 1;
  } else {
    AdvReturnPush(ctx, ListReturn, code.pc, ReturnPlain);
    AdvCodeJump(ctx, static_cast<uint32_t>(loadAfter));
  }
}

// The loop of AdvScriptRun; 1, or 0 when work-thread mode is on at its end.
int32_t RunLoop(ScriptContext* ctx) {
  ScriptCode& code = ctx->code;
  while (code.pc != code.codeSize) {
    int32_t points = code.scriptPointCount;
    if (points > 0 && points <= ScriptPointCount && code.pc == code.scriptPoints[points - 1]) break;
    ctx->lastInstructionPosition = code.pc;
    if (ctx->historySkip && code.pc - static_cast<uint32_t>(ctx->historySkipTarget) < CallSize) {
      HistorySkipEnd(ctx);
      break;
    }
    code.yield = 0;
    if (!WholeWordAtPc(code)) {
      AdvCodeFetch(ctx);  // logs the fault and puts the PC at the end
      break;
    }
    Execute(ctx, AdvCodeFetch(ctx), "1");

    // During a fast-forward yields are ignored, so a whole scene runs in one
    // frame; a frame hook must not start then.
    int32_t fastForwardBit = ctx->sceneSkip ? SkipSceneBit : SkipHistoryBit;
    if (GetSkipMask() & fastForwardBit) {
      if (AdvScriptFrameHookGet()) {
        AdvLog(LogKeyError, "%s", sys::cp932("★エラー スキップ中に非同期関数が動作しています!!!"));
        return 1;
      }
    } else {
      if (code.yield) break;
      if (AdvScriptFrameHookGet()) return 1;
    }
  }
  return WorkMode(code).load(std::memory_order_acquire) ? 0 : 1;
}

// The tick's script part: the script thread, then the button, system-button
// or main script. False when the tick ends here (no message-window update).
bool RunScriptParts(ScriptContext* ctx) {
  if (AdvScriptThreadEnter(ctx)) {
    AdvScriptContextIdSet(ContextScriptThread);
    if (!AdvScriptRun(ctx)) return false;  // work-thread mode began
  }
  ButtonSystem& buttons = ctx->buttonSystem;
  if (buttons.bRunSkip) {
    AdvScriptContextIdSet(ContextMain);
    AdvScriptRun(ctx);
    return true;
  }
  int32_t jumpContext = -1;
  if (AdvButtonUpdate(&buttons))
    jumpContext = ContextButton;
  else if (AdvSystemButtonUpdate(&buttons))
    jumpContext = ContextSystemButton;
  if (jumpContext >= 0) {
    // A jump starts new text: the click that made it must not also advance it.
    ClickSkipAllowed = 0;
    ClickSkipBits = 0;
    ClickSkipEnable = 1;
    TextDoneFlags[0] = 0;
    TextDoneFlags[1] = 0;
    AdvScriptContextIdSet(jumpContext);
    AdvScriptRun(ctx);
    return false;
  }
  AdvScriptContextIdSet(ContextMain);
  AdvScriptRun(ctx);
  return true;
}

}  // namespace

bool AdvScriptWorkThreadBusy(ScriptContext* ctx) {
  return WorkMode(ctx->code).load(std::memory_order_acquire) || g_workJobAlive.load(std::memory_order_acquire);
}

void AdvScriptStep(ScriptContext* ctx) {
  if (AdvScriptFrameHookCall(ctx)) return;
  if (AdvScriptWorkThreadBusy(ctx)) return;  // the work thread runs the script
  AdvScriptContextIdSet(ContextMain);
  if (!AdvEffectUpdate(ctx)) return;
  bool syncActions = AdvActionSyncRunIs(&ctx->actionState) != 0;
  // The script holds while a screen transition runs.
  if (TevEffectIs()) return;
  // While an action set runs synchronously the script holds, but the message
  // window goes on.
  if (!syncActions) {
    ButtonSystem& buttons = ctx->buttonSystem;
    if (buttons.dwInvalidTime && TevtimeGetTime() - buttons.dwInvalidStart >= buttons.dwInvalidTime)
      buttons.dwInvalidTime = 0;
    if (!RunScriptParts(ctx)) return;
  }
  AdvScriptContextIdSet(ContextMain);
  AdvTextUpdate(&ctx->messageWindow);
}

int32_t AdvScriptRun(ScriptContext* ctx) {
  if (AdvScriptFrameHookGet() || AdvScriptWorkThreadBusy(ctx)) return 1;
  // A run nested inside a command (scene_skip, a voice call) keeps the flag
  // of the loop around it, so the work thread waits for the outermost loop.
  std::atomic_ref<int32_t> running = Running(ctx->code);
  int32_t outer = running.load(std::memory_order_relaxed);
  running.store(1, std::memory_order_relaxed);
  int32_t result = RunLoop(ctx);
  running.store(outer, std::memory_order_release);
  return result;
}

int32_t AdvScriptWorkThreadBegin(ScriptContext* ctx) {
  ScriptCode& code = ctx->code;
  if (GetSkipMask() != 0 || !TevEffectEnableIs() || AdvScriptWorkThreadBusy(ctx)) return 0;
  g_workJobAlive.store(1, std::memory_order_relaxed);
  WorkMode(code).store(1, std::memory_order_release);
  code.yield = 1;
  if (!TevAttachWorkProcess(AdvScriptWorkThreadRun, reinterpret_cast<intptr_t>(ctx))) {
    // No work thread takes the job: the script goes on here.
    WorkMode(code).store(0, std::memory_order_relaxed);
    g_workJobAlive.store(0, std::memory_order_release);
    AdvLog(LogKeyError, "work_thread_begin : no work thread; the script stays on the game thread");
    return 0;
  }
  return 1;
}

void AdvScriptWorkThreadEnd(ScriptContext* ctx) { WorkMode(ctx->code).store(0, std::memory_order_release); }

void AdvScriptWorkThreadRun(intptr_t context) {
  auto* ctx = reinterpret_cast<ScriptContext*>(context);
  ScriptCode& code = ctx->code;
  std::atomic_ref<int32_t> running = Running(code);
  std::atomic_ref<int32_t> mode = WorkMode(code);
  // The game thread's loop that began the mode ends after its instruction.
  while (running.load(std::memory_order_acquire) && !IsSystemEnd())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  AdvScriptContextIdSet(ContextWorkThread);
  running.store(1, std::memory_order_relaxed);
  // Yields and script points do not stop this loop; work_thread_end, the end
  // of the code and the engine's shut-down do. Each instruction is fetched
  // and run inside one hold of RenderLock: the game thread reads and moves
  // the PC under that lock, so it never sees a word fetched but not yet run.
  for (;;) {
    const RenderLockGuard renderLock;
    const bool goOn = mode.load(std::memory_order_acquire) && !IsSystemEnd() && code.pc != code.codeSize;
    if (goOn && WholeWordAtPc(code)) {
      Execute(ctx, AdvCodeFetch(ctx), "2");
      continue;
    }
    if (goOn) AdvCodeFetch(ctx);  // a cut-off word: logs the fault and puts the PC at the end
    break;
  }
  // The mode ends with the job, so the game thread's tick takes the script back.
  mode.store(0, std::memory_order_relaxed);
  running.store(0, std::memory_order_relaxed);
  g_workJobAlive.store(0, std::memory_order_release);
}

}  // namespace adv
