// The interpreter loop, the script tick, the frame hook and work-thread mode
// (see script_loop.h).
//
// The loop comes in two forms with the same results: the checked loop takes
// every instruction through one turn with all its tests (CheckedTurn); the
// loop that lumaro runs goes through the script translated into records
// (decoded_script.h) and hands to the checked turn whatever needs it.
//
// Bounds: the loop fetches a word only when a whole word lies between the PC
// and the end of the code; a PC at the end stops the loop, and a PC past it or
// before a cut-off word is logged and set to the end. The core instructions
// check their own operand words (AdvCoreInstructionRun), so no jump, unaligned
// PC or truncated instruction reads outside the code; a translated record runs
// on its own only when all its words lie in the code.
#include "script/script_loop.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "TEV.h"
#include "format/command_table.h"
#include "script/decoded_script.h"
#include "script/instruction_set.h"
#include "script/render_lock.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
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
#include "format/script_image.h"
#include "sys/byte_stream.h"
#include "sys/process.h"
#include "sys/text_codec.h"
#include "text/backlog.h"
#include "text/message_window.h"

namespace adv {
namespace {

// 1 from work_thread_begin until the work thread's job has finished with the
// script (after it cleared the running flag). Written by the game thread
// (begin) and the work thread (end of the job), release; read acquire.
std::atomic<int32_t> g_workJobAlive{0};

// ScriptFrameHook: set and cleared by the game thread (the message code),
// release; read acquire by both interpreter threads, by the loop after every
// instruction.
std::atomic<ScriptFrameHook> g_frameHook{nullptr};

inline ScriptFrameHook FrameHook() { return g_frameHook.load(std::memory_order_acquire); }

// The loop AdvScriptRun runs (set by tests that compare the two).
std::atomic<ScriptLoopKind> g_loopKind{ScriptLoopKind::PreDecoded};

// The bytes of one op_call; a history skip ends on the instruction at its target.
constexpr uint32_t CallSize = 12;
// The layer that covers the screen at the end of a history skip, its picture
// ("#" and ARGB: opaque black) and the display operation that shows it.
constexpr int32_t CoverLayer = 65;
constexpr const char* CoverImage = "#FF000000";
constexpr uint32_t LayerShowCode = 0x030003;
constexpr uint32_t ButtonDeadTimeMs = 100;

// Loops run inside commands (scene_skip, a voice call) on one thread at a
// time. A script that keeps issuing such a command from inside the run it
// started would nest loops until the stack runs out: past this depth the
// command's run is not started and the loop around it goes on instead.
constexpr int32_t MaxNestedRuns = 32;
thread_local int32_t t_nestedRuns = 0;

std::atomic_ref<int32_t> Running(ScriptCode& code) { return std::atomic_ref<int32_t>(code.running); }
std::atomic_ref<int32_t> WorkMode(ScriptCode& code) { return std::atomic_ref<int32_t>(code.workThreadMode); }

bool WholeWordAtPc(const ScriptCode& code) {
  return code.code && code.pc <= code.codeSize && code.codeSize - code.pc >= 4;
}

// A failed instruction or command; the line ends with the command's name, so
// that a reader need not look the code up.
void LogInternalError(const ScriptContext* ctx) {
  static const char* const text = sys::cp932("内部エラー");
  const char* name = CommandNameByCode(ctx->code.currentCommand);
  AdvLog(LogKeyError, "[%d]%s code = [0x%08X]%s%s", static_cast<int32_t>(ctx->code.pc), text,
         ctx->code.currentCommand, name ? " " : "", name ? name : "");
}

// A word outside group 1 in the instruction stream: logged and skipped.
void LogCommandError(const ScriptContext* ctx, uint32_t word, const char* which) {
  static const char* const text = sys::cp932("内部コマンドエラー");
  int32_t pc = static_cast<int32_t>(ctx->code.pc);
  AdvLog(LogKeyError, "[%d]%s%s code = [0x%08X]", pc, text, which, word);
  AdvLog(LogKeyCommand, "[%d]%s%s code = [0x%08X]", pc, text, which, word);
}

// Before a fast record meets a value-stack edge: ctx gets the PC after the
// record's two words and its instruction word, as the checked turn leaves
// them, for the line the stack operation logs (the loop writes both back
// again when it leaves). record w stands for PC 4w.
void StackEdgeSync(ScriptContext* ctx, const DecodedRecord* record, const DecodedRecord* records) {
  const uint32_t pc = static_cast<uint32_t>(record - records) * 4;
  ctx->code.pc = pc + 8;
  ctx->code.currentCommand = sys::ByteReader(ctx->code.code, ctx->code.codeSize).u32(pc);
}

// The value-stack push and pop of the fast records: the common case inline,
// the edges (a stack about to fill, an empty or damaged index) through the
// shared operations that log them.
inline void StackPushFast(ScriptContext* ctx, int32_t value, const DecodedRecord* record,
                          const DecodedRecord* records) {
  int32_t index = ctx->valueStackIndex;
  if (static_cast<uint32_t>(index) < static_cast<uint32_t>(ValueStackSize - 1)) {
    ctx->valueStack[index] = value;
    ctx->valueStackIndex = index + 1;
    return;
  }
  StackEdgeSync(ctx, record, records);
  AdvStackPush(ctx, value);
}

inline int32_t StackPopFast(ScriptContext* ctx, const DecodedRecord* record, const DecodedRecord* records) {
  int32_t index = ctx->valueStackIndex;
  if (index > 0 && index <= ValueStackSize) {
    ctx->valueStackIndex = index - 1;
    return ctx->valueStack[index - 1];
  }
  StackEdgeSync(ctx, record, records);
  return AdvStackPop(ctx);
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

void ReportHookDuringFastForward() {
  AdvLog(LogKeyError, "%s", sys::cp932("★エラー スキップ中に非同期関数が動作しています!!!"));
}

// Once the program is asked from outside to end (a termination signal:
// sys/process.h) the script runs no further command: a run
// under way stops before its next command call, or right after the command
// that was running, whose box or dialog the request may have closed with an
// answer no player gave; and no later run (the next frame's, a handler's, the
// last-process label at the start task's end) runs anything, so that no
// instruction acts on that answer. The start task's end still writes the
// files. The end the script asks for itself and the window's confirmed close
// let the frame run on as they always did: no box closes under them, and the
// last-process label still runs after them.
//
// An end at once (sys::endAtOnce) holds the thread here for good: no further
// command runs, on whichever thread runs the script.
bool CommandsStopped(const ScriptContext* ctx) {
  sys::holdWhenEndingAtOnce();
  if (!sys::terminationRequested()) return false;
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    AdvLog(LogKeyCommand, "[%d]the program is closing (%s): no further command runs",
           static_cast<int32_t>(ctx->code.pc), sys::terminationCause().c_str());
  return true;
}

bool IsCommandCall(uint32_t word) {
  return CommandGroupOf(word) == CoreGroup && CommandIndexOf(word) == Core_op_call;
}

// How one turn of the loop ends.
enum class Turn {
  Continue,  // on to the next instruction
  Leave,     // the loop ends (1, or 0 when work-thread mode is on)
  Return,    // AdvScriptRun returns 1 at once (a frame hook is set)
};

// One turn of the interpreter loop with every test, from the PC as it stands:
// the end of the code, the top script point, the history-skip target, the
// whole-word bound, the instruction, and the fast-forward test after it,
// which fastForward receives.
Turn CheckedTurn(ScriptContext* ctx, bool* fastForward) {
  ScriptCode& code = ctx->code;
  if (code.pc == code.codeSize) return Turn::Leave;
  int32_t points = code.scriptPointCount;
  if (points > 0 && points <= ScriptPointCount && code.pc == code.scriptPoints[points - 1]) return Turn::Leave;
  ctx->lastInstructionPosition = code.pc;
  if (ctx->historySkip && code.pc - static_cast<uint32_t>(ctx->historySkipTarget) < CallSize) {
    HistorySkipEnd(ctx);
    return Turn::Leave;
  }
  code.yield = 0;
  if (!WholeWordAtPc(code)) {
    AdvCodeFetch(ctx);  // logs the fault and puts the PC at the end
    return Turn::Leave;
  }
  const bool call = IsCommandCall(sys::ByteReader(code.code, code.codeSize).u32(code.pc));
  if (call && CommandsStopped(ctx)) return Turn::Leave;
  Execute(ctx, AdvCodeFetch(ctx), "1");
  if (call && CommandsStopped(ctx)) return Turn::Leave;

  // During a fast-forward yields are ignored, so a whole scene runs in one
  // frame; a frame hook must not start then.
  int32_t fastForwardBit = ctx->sceneSkip ? SkipSceneBit : SkipHistoryBit;
  *fastForward = (GetSkipMask() & fastForwardBit) != 0;
  if (*fastForward) {
    if (FrameHook()) {
      ReportHookDuringFastForward();
      return Turn::Return;
    }
  } else {
    if (code.yield) return Turn::Leave;
    if (FrameHook()) return Turn::Return;
  }
  return Turn::Continue;
}

int32_t LoopResult(ScriptContext* ctx) { return WorkMode(ctx->code).load(std::memory_order_acquire) ? 0 : 1; }

// The loop of AdvScriptRun with every instruction through the checked turn;
// 1, or 0 when work-thread mode is on at its end.
int32_t RunLoopChecked(ScriptContext* ctx) {
  bool fastForward = false;
  for (;;) {
    switch (CheckedTurn(ctx, &fastForward)) {
      case Turn::Continue:
        break;
      case Turn::Leave:
        return LoopResult(ctx);
      case Turn::Return:
        return 1;
    }
  }
}

// The records that a run of the pre-decoded loop sends to the checked turn
// because the loop must test something there: the top script point and the
// words at the history-skip target; a record joined with the instructions
// after it (three or six words on) runs on its own instead, so that the loop
// stops at such a word. Restored before every checked turn (a command may run
// the loop again, nested, on the same records) and when the run ends.
class CheckPoints {
 public:
  CheckPoints() = default;
  CheckPoints(const CheckPoints&) = delete;
  CheckPoints& operator=(const CheckPoints&) = delete;
  ~CheckPoints() { Restore(); }

  // handlers: the loop's code for each kind.
  void Set(DecodedScript* script, const ScriptContext* ctx, const void* const* handlers) {
    const ScriptCode& code = ctx->code;
    int32_t points = code.scriptPointCount;
    if (points > 0 && points <= ScriptPointCount) Patch(script, code.scriptPoints[points - 1], handlers);
    if (ctx->historySkip) {
      uint32_t target = static_cast<uint32_t>(ctx->historySkipTarget);
      for (uint32_t offset = 0; offset < CallSize; ++offset) Patch(script, target + offset, handlers);
    }
  }

  void Restore() {
    while (count_ > 0) {
      --count_;
      saved_[count_].record->handler = saved_[count_].handler;
    }
  }

 private:
  // Only words of the code (and its end) have records; the loop reaches any
  // other PC through the checked turn anyway.
  void Patch(DecodedScript* script, uint32_t pc, const void* const* handlers) {
    if ((pc & 3) != 0 || pc > script->codeSize) return;
    Replace(script->records[pc / 4], handlers[DecodedChecked]);
    // The records three and six words before, which may be joined with this one.
    for (uint32_t before : {3u, 6u}) {
      if (pc / 4 < before) return;
      DecodedRecord& record = script->records[pc / 4 - before];
      const void* own = handlers[script->kinds[pc / 4 - before]];
      if (record.handler != own && record.handler != handlers[DecodedChecked]) Replace(record, own);
    }
  }

  void Replace(DecodedRecord& record, const void* handler) {
    if (record.handler == handler) return;
    saved_[count_++] = {&record, record.handler};
    record.handler = handler;
  }

  struct Saved {
    DecodedRecord* record;
    const void* handler;
  };
  // One script point and at most three words of the history-skip target,
  // each with two records joined with it.
  Saved saved_[3 * (1 + CallSize / 4)];
  int count_ = 0;
};

// The loop of AdvScriptRun on the translated script (decoded_script.h), with
// the same results as RunLoopChecked. The position lives in a local (the
// record of the PC) and each record jumps straight to the code of the next
// (computed goto). What the checked turn tests before each instruction stays
// tested: the end of the code by its record, the top script point and the
// history-skip target by sending their records to the checked turn
// (CheckPoints), the whole-word bound by the translation (a record runs fast
// only when all its words lie in the code), and the frame hook after every
// instruction that can set it. Only a command sets the hook, on the thread
// that runs the script (the work thread takes the script only once this loop
// has ended), so after a checked turn or a core instruction found none, none
// appears while fast records run: they test for it no more. The fast-forward
// test's skip mask is taken after the first
// instruction and after every command, as the checked turn takes it: the fast
// records change nothing that GetSkipMask reads (skip flags, skip mode, input,
// the button mode, the skip-key capture, the context id, the click-skip
// words), and a second call gives the same mask and changes nothing, so its
// result stands until the next command. The PC, the last instruction position
// and the current command go back into ctx whenever the loop hands over to
// checked code or ends.
int32_t RunLoopDecoded(ScriptContext* ctx) {
  static const void* const handlers[DecodedKindCount] = {
      &&checked, &&core, &&end, &&nop, &&jump, &&immediate, &&jzCell, &&notCell, &&negCell, &&pushCell,
      &&pushImmediate, &&popCell,
#define ADV_BINARY_LABELS(Name, opcode) &&binary##Name##Cell, &&binary##Name##Immediate,
      ADV_CORE_BINARY(ADV_BINARY_LABELS)
#undef ADV_BINARY_LABELS
#define ADV_BINARY_JZ_LABELS(Name, opcode) &&binary##Name##CellJz, &&binary##Name##ImmediateJz,
      ADV_CORE_BINARY(ADV_BINARY_JZ_LABELS)
#undef ADV_BINARY_JZ_LABELS
#define ADV_MOV_BINARY_JZ_LABELS(Name, opcode)                                                   \
  &&movCellThen##Name##CellJz, &&movImmediateThen##Name##CellJz, &&movCellThen##Name##ImmediateJz, \
      &&movImmediateThen##Name##ImmediateJz,
      ADV_CORE_BINARY(ADV_MOV_BINARY_JZ_LABELS)
#undef ADV_MOV_BINARY_JZ_LABELS
  };
  ScriptCode& code = ctx->code;
  CheckPoints checkPoints;
  DecodedScript* script = nullptr;
  // The record of the instruction at hand.
  const DecodedRecord* record = nullptr;
  // The record of the last instruction a fast record ran since the last
  // checked turn or core instruction, whose position and word ctx has not
  // received yet; null when ctx is up to date.
  const DecodedRecord* last = nullptr;
  bool fastForward = false;

  // The PC of a record: record w stands for PC 4w and lies 16w bytes in.
  auto pcOf = [&script](const DecodedRecord* at) {
    return static_cast<uint32_t>((reinterpret_cast<const char*>(at) - reinterpret_cast<const char*>(script->records)) / 4);
  };

#define ADV_CELL(offset) reinterpret_cast<int32_t*>(reinterpret_cast<char*>(ctx) + static_cast<uint32_t>(offset))
  // After an instruction: the code of the next record.
#define ADV_NEXT_AT(next)      \
  do {                         \
    last = record;             \
    record = (next);           \
    goto* record->handler;     \
  } while (0)
#define ADV_NEXT(words) ADV_NEXT_AT(record + (words))
#define ADV_JUMP(displacement) \
  ADV_NEXT_AT(reinterpret_cast<const DecodedRecord*>(reinterpret_cast<const char*>(record) + (displacement)))
  // The PC left by checked code: its record, or the checked turn for a PC
  // between words or past the end.
#define ADV_RESYNC()                                        \
  do {                                                      \
    uint32_t resyncPc = code.pc;                            \
    if ((resyncPc & 3) != 0 || resyncPc > script->codeSize) \
      goto turn;                                            \
    record = script->records + resyncPc / 4;                \
    goto* record->handler;                                  \
  } while (0)
  // Hands the PC, the last instruction position and the current command
  // back to ctx.
#define ADV_WRITE_BACK()                                          \
  do {                                                            \
    code.pc = pcOf(record);                                       \
    if (last) {                                                   \
      uint32_t lastPc = pcOf(last);                               \
      ctx->lastInstructionPosition = lastPc;                      \
      code.currentCommand = sys::ByteReader(code.code, code.codeSize).u32(lastPc); \
      last = nullptr;                                             \
    }                                                             \
  } while (0)

  script = AdvDecodedScriptGet(ctx, handlers);
  if (!script) return RunLoopChecked(ctx);
  // The first instruction runs through the checked turn, whose skip mask the
  // fast records then go on with.
  goto turn;

turn:
  checkPoints.Restore();
  switch (CheckedTurn(ctx, &fastForward)) {
    case Turn::Continue:
      break;
    case Turn::Leave:
      return LoopResult(ctx);
    case Turn::Return:
      return 1;
  }
  // A yield that a fast-forward ignored is cleared by the next turn (the
  // fast records keep the yield flag at 0 and do not clear it).
  if (code.yield) goto turn;
  // A command may have installed another script.
  script = AdvDecodedScriptGet(ctx, handlers);
  if (!script) return RunLoopChecked(ctx);
  checkPoints.Set(script, ctx, handlers);
  last = nullptr;
  ADV_RESYNC();

checked:
  ADV_WRITE_BACK();
  goto turn;

end:
  ADV_WRITE_BACK();
  return LoopResult(ctx);

core: {
  // The checked core instruction, as the checked turn runs it; it neither
  // yields nor changes what the loop tests.
  uint32_t word = static_cast<uint32_t>(record->a);
  uint32_t pc = pcOf(record);
  ctx->lastInstructionPosition = pc;
  code.pc = pc + 4;
  code.currentCommand = word;
  last = nullptr;
  if (!AdvCoreInstructionRun(ctx, word)) LogInternalError(ctx);
  if (FrameHook()) {  // ctx is up to date
    if (fastForward) ReportHookDuringFastForward();
    return 1;
  }
  ADV_RESYNC();
}

nop:
  ADV_NEXT(1);

jump:
  ctx->immediateCell = record->a;
  ADV_JUMP(record->b);

immediate:
  ctx->immediateCell = record->a;
  ADV_NEXT(3);

  // The op_jz on a cell at the record at hand. An op_jmp right after it (the
  // back edge of a loop) is run at once, as its record would run it, unless
  // its record was made to stop the loop.
#define ADV_JZ_CELL()                                  \
  do {                                                 \
    if (*ADV_CELL(record->b) == 0) ADV_JUMP(record->a); \
    if (record[3].handler == &&jump) {                 \
      record += 3;                                     \
      ctx->immediateCell = record->a;                  \
      ADV_JUMP(record->b);                             \
    }                                                  \
    ADV_NEXT(3);                                       \
  } while (0)

jzCell:
  ADV_JZ_CELL();

notCell: {
  int32_t* reg = ADV_CELL(record->a);
  *reg = *reg == 0;
  ADV_NEXT(2);
}

negCell: {
  int32_t* reg = ADV_CELL(record->a);
  *reg = CoreWrap(0u - static_cast<uint32_t>(*reg));
  ADV_NEXT(2);
}

pushCell:
  StackPushFast(ctx, *ADV_CELL(record->a), record, script->records);
  ADV_NEXT(2);

pushImmediate:
  ctx->immediateCell = record->a;
  StackPushFast(ctx, record->a, record, script->records);
  ADV_NEXT(2);

popCell: {
  int32_t* destination = ADV_CELL(record->a);
  *destination = StackPopFast(ctx, record, script->records);
  ADV_NEXT(2);
}

#define ADV_BINARY_CODE(Name, opcode)                             \
  binary##Name##Cell: {                                           \
    int32_t* destination = ADV_CELL(record->a);                   \
    *destination = Core##Name(*destination, *ADV_CELL(record->b)); \
    ADV_NEXT(3);                                                  \
  }                                                               \
  binary##Name##Immediate: {                                      \
    int32_t value = record->b;                                    \
    ctx->immediateCell = value;                                   \
    int32_t* destination = ADV_CELL(record->a);                   \
    *destination = Core##Name(*destination, value);               \
    ADV_NEXT(3);                                                  \
  }
  ADV_CORE_BINARY(ADV_BINARY_CODE)
#undef ADV_BINARY_CODE

  // A two-operand instruction, then the op_jz of the record after it.
#define ADV_BINARY_JZ_CODE(Name, opcode)                          \
  binary##Name##CellJz: {                                         \
    int32_t* destination = ADV_CELL(record->a);                   \
    *destination = Core##Name(*destination, *ADV_CELL(record->b)); \
    record += 3;                                                  \
    ADV_JZ_CELL();                                                \
  }                                                               \
  binary##Name##ImmediateJz: {                                    \
    int32_t value = record->b;                                    \
    ctx->immediateCell = value;                                   \
    int32_t* destination = ADV_CELL(record->a);                   \
    *destination = Core##Name(*destination, value);               \
    record += 3;                                                  \
    ADV_JZ_CELL();                                                \
  }
  ADV_CORE_BINARY(ADV_BINARY_JZ_CODE)
#undef ADV_BINARY_JZ_CODE
#undef ADV_JZ_CELL

  // An op_mov, then the joined pair of the record after it.
#define ADV_MOV_CELL() (*ADV_CELL(record->a) = *ADV_CELL(record->b))
#define ADV_MOV_IMMEDIATE() (ctx->immediateCell = *ADV_CELL(record->a) = record->b)
#define ADV_MOV_BINARY_JZ_CODE(Name, opcode) \
  movCellThen##Name##CellJz:                 \
  ADV_MOV_CELL();                            \
  record += 3;                               \
  goto binary##Name##CellJz;                 \
  movImmediateThen##Name##CellJz:            \
  ADV_MOV_IMMEDIATE();                       \
  record += 3;                               \
  goto binary##Name##CellJz;                 \
  movCellThen##Name##ImmediateJz:            \
  ADV_MOV_CELL();                            \
  record += 3;                               \
  goto binary##Name##ImmediateJz;            \
  movImmediateThen##Name##ImmediateJz:       \
  ADV_MOV_IMMEDIATE();                       \
  record += 3;                               \
  goto binary##Name##ImmediateJz;
  ADV_CORE_BINARY(ADV_MOV_BINARY_JZ_CODE)
#undef ADV_MOV_BINARY_JZ_CODE
#undef ADV_MOV_IMMEDIATE
#undef ADV_MOV_CELL
#undef ADV_WRITE_BACK
#undef ADV_RESYNC
#undef ADV_JUMP
#undef ADV_NEXT
#undef ADV_NEXT_AT
#undef ADV_CELL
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

ScriptFrameHook AdvScriptFrameHookGet() { return FrameHook(); }
void AdvScriptFrameHookSet(ScriptFrameHook hook) { g_frameHook.store(hook, std::memory_order_release); }

int32_t AdvScriptFrameHookCall(ScriptContext* ctx) {
  ScriptFrameHook hook = FrameHook();
  if (!hook) return 0;
  hook(ctx);
  return 1;
}

void AdvScriptLoopKindSet(ScriptLoopKind kind) { g_loopKind.store(kind, std::memory_order_relaxed); }

int32_t AdvScriptRun(ScriptContext* ctx) {
  if (FrameHook() || AdvScriptWorkThreadBusy(ctx) || CommandsStopped(ctx)) return 1;
  if (t_nestedRuns >= MaxNestedRuns) {
    AdvLog(LogKeyError, "script run : loops nested %d deep inside commands; the loop around goes on", MaxNestedRuns);
    return 1;
  }
  // A run nested inside a command (scene_skip, a voice call) keeps the flag
  // of the loop around it, so the work thread waits for the outermost loop.
  std::atomic_ref<int32_t> running = Running(ctx->code);
  int32_t outer = running.load(std::memory_order_relaxed);
  running.store(1, std::memory_order_relaxed);
  struct Nesting {
    Nesting() { ++t_nestedRuns; }
    ~Nesting() { --t_nestedRuns; }
  } nesting;
  int32_t result = g_loopKind.load(std::memory_order_relaxed) == ScriptLoopKind::PreDecoded ? RunLoopDecoded(ctx)
                                                                                             : RunLoopChecked(ctx);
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
  // of the code, the engine's shut-down and a termination request (after
  // which no command runs, see CommandsStopped) do. Each instruction is fetched
  // and run inside one hold of RenderLock: the game thread reads and moves
  // the PC under that lock, so it never sees a word fetched but not yet run.
  for (;;) {
    // An end at once holds this thread before its next instruction, before
    // it takes RenderLock, so that it is never held with a lock.
    sys::holdWhenEndingAtOnce();
    const RenderLockGuard renderLock;
    const bool goOn = mode.load(std::memory_order_acquire) && !IsSystemEnd() && code.pc != code.codeSize &&
                      !sys::terminationRequested();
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
