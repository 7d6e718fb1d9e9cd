// The action commands (group 0x11): the script fills the 16 action sets line
// by line and runs, waits for, stops and clears them. Arguments come off the
// value stack last first; a set argument of -1 selects the active set.
//
//   0x110000 action_run (time, set)            0x110001 action_sync_run (time, set)
//   0x110002 action_loop_run (passes, set)     0x110003 action_clear (set)
//   0x110004 action_sync_wait (set)            0x11000c action_push   0x11000d action_pop
//   0x110017 set_active_action (set)           0x110018 get_active_action
//   0x110019 action_run_all (time)             0x11001a action_sync_run_all (time)
//   0x11001b action_loop_run_all (passes)      0x11001c action_clear_all
//   0x11001e set_action_clear (set)            0x110024 is_action_run (set)
//   0x11002a set_action_stop (flag, set)       0x11002e is_action_move (image)
//   and 29 line-adding commands action_set_* (..., section), one line each.
//
// action_sync_wait gives up the rest of the frame only: the script goes on
// next frame whether the set has ended or not (it neither rewinds nor pushes
// a script point). That is the choice made here; nothing else depends on it.
//
// Interpreter thread, under RenderLock.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "TEV.h"
#include "presentation/action_engine.h"
#include "presentation/action_types.h"
#include "presentation/layer_object.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/script_thread.h"
#include "script/skip_mask.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// The arguments of a command in push order (argument 1 first).
template <size_t N>
std::array<int32_t, N> PopArgs(ScriptContext* ctx) {
  // Pops from the last index down, so args[0] is the first value pushed. With pushes 7 then 3,
  // PopArgs<2> gives {7, 3}.
  std::array<int32_t, N> args{};
  for (size_t i = N; i-- > 0;) args[i] = PopInt(ctx);
  return args;
}

// The set a set argument names (-1 the active set), or -1 after the command's
// "count over" line for a number outside -1 to 15.
int32_t SetOf(ScriptContext* ctx, int32_t set, const char* name) {
  // -1 returns nActive without a range check. Only set_active_action, which checks the range,
  // writes nActive in this file.
  if (set == -1) return ctx->actionState.nActive;
  if (set < -1 || set >= ActionSetCount) {
    AdvLog(LogKeyError, "%s count over [%d]", name, set);
    return -1;
  }
  return set;
}

// A zero from TevEffectEnableIs means effects are off. Run commands then end each set right after
// starting it.
bool EffectsOff() { return TevEffectEnableIs() == 0; }

// There is no bounds check. n must come from SetOf, a checked argument, or a loop below
// ActionSetCount.
ActionSet& SetAt(ScriptContext* ctx, int32_t n) { return ctx->actionState.set[n]; }

// ---- Running, waiting, clearing ----

int32_t CmdActionRun(ScriptContext* ctx) {
  // A set that is already running is left untouched, yet the log still shows the new time.
  // Otherwise the set is started and then ended at once by action_uninit when effects are off or
  // the scene-skip bit is set.
  const auto [time, set] = PopArgs<2>(ctx);
  const int32_t n = SetOf(ctx, set, "action_run");
  if (n < 0) return 1;
  ActionSet& target = SetAt(ctx, n);
  if (!target.bRun) {
    target.nCount = time;
    target.nMode = ActionModeRun;
    // action_run, action_sync_run and action_run_all refresh the engine time before
    // AdvActionStart. The loop commands and action_sync_run_all do not.
    TevUpdateTime();
    AdvActionStart(&target);
    if (EffectsOff() || (GetSkipMask() & SkipSceneBit)) action_uninit(&ctx->actionState, n);
  }
  AdvLog(LogKeyCommand, "action_run %d, %d", n, time);
  return 1;
}

int32_t CmdActionSyncRun(ScriptContext* ctx) {
  auto [time, set] = PopArgs<2>(ctx);
  // From a thread call the time is forced to 0, so the set is ended right after it starts below.
  if (AdvIsThreadCall()) {
    AdvLog(LogKeyError, "** error action_sync_run method from thread call %d, %d", set, time);
    time = 0;
  }
  const int32_t n = SetOf(ctx, set, "action_sync_run");
  if (n < 0) return 1;
  ActionSet& target = SetAt(ctx, n);
  if (!target.bRun) {
    target.nCount = time;
    target.nMode = ActionModeSyncRun;
    TevUpdateTime();
    AdvActionStart(&target);
    // The script holds at this point until the set's end pops it.
    AdvScriptPointPush();
    // Any skip bit ends the set here, whereas action_run reacts only to the scene-skip bit. A time
    // of 0 also ends it.
    if (EffectsOff() || GetSkipMask() != 0 || time == 0) action_uninit(&ctx->actionState, n);
  }
  // The yield is set even when the set was already running, so each call gives up the rest of the
  // frame.
  ctx->code.yield = 1;
  AdvLog(LogKeyCommand, "action_sync_run %d, %d", n, time);
  return 1;
}

// nCount takes the number of passes rather than a time. Skip and effects-off never end a looping
// set here.
int32_t CmdActionLoopRun(ScriptContext* ctx) {
  const auto [passes, set] = PopArgs<2>(ctx);
  const int32_t n = SetOf(ctx, set, "action_loop_run");
  if (n < 0) return 1;
  ActionSet& target = SetAt(ctx, n);
  if (!target.bRun) {
    target.nCount = passes;
    target.nMode = ActionModeLoop;
    AdvActionStart(&target);
  }
  AdvLog(LogKeyCommand, "action_loop_run %d, %d", n, passes);
  return 1;
}

int32_t CmdActionClear(ScriptContext* ctx) {
  // A running set is ended before its lines are cleared. A set that isn't running is only cleared.
  const int32_t n = SetOf(ctx, PopInt(ctx), "action_clear");
  if (n < 0) return 1;
  AdvLog(LogKeyCommand, "action_clear %d", n);
  if (SetAt(ctx, n).bRun) action_uninit(&ctx->actionState, n);
  AdvActionSetClear(&ctx->actionState, n);
  return 1;
}

int32_t CmdActionSyncWait(ScriptContext* ctx) {
  ActionState& state = ctx->actionState;
  // The set argument is popped only while bSyncWait is 0. Every path in this handler returns with
  // bSyncWait 0 again, so a call that reaches the end pops its argument.
  if (!state.bSyncWait) {
    const int32_t n = SetOf(ctx, PopInt(ctx), "action_sync_wait");
    if (n < 0) return 1;
    state.nSyncWait = n;
    state.bSyncWait = 1;
  }
  // Under any skip bit the wait ends with no yield, so skipping runs straight through.
  if (GetSkipMask() != 0) {
    state.bSyncWait = 0;
    return 1;
  }
  // Inside a thread call, a set that is still running and hasn't reached its pass end is ended
  // with an error log instead of being waited for.
  if (AdvIsThreadCall()) {
    const ActionSet& target = state.set[state.nSyncWait];
    if (target.bRun && !target.bPassEnd) {
      AdvLog(LogKeyError, "** error action_sync_wait(%d) method from thread call", state.nSyncWait);
      action_uninit(&state, state.nSyncWait);
    }
  }
  state.bSyncWait = 0;
  ctx->code.yield = 1;
  return 1;
}

// Puts a held copy back into its slot (the set there now is ended first).
void PutBackPushed(ActionState& state) {
  // Requires lpPushed to be non-null. The copy stays in the block, which the caller either frees
  // or reuses.
  action_uninit(&state, state.nPushed);
  std::memcpy(static_cast<void*>(&state.set[state.nPushed]), state.lpPushed, sizeof(ActionSet));
  AdvActionSetFilled(&state, state.nPushed);
}

int32_t CmdActionPush(ScriptContext* ctx) {
  ActionState& state = ctx->actionState;
  // Only a running active set is pushed. Otherwise nothing changes and no log is written.
  if (!state.set[state.nActive].bRun) return 1;
  ActionSet* block = state.lpPushed;
  // A second push first restores the held set into its own slot. At most one set is held at a
  // time, and its block is reused.
  if (block) {
    PutBackPushed(state);
  } else {
    block = static_cast<ActionSet*>(TevMemoryAlloc(static_cast<int32_t>(sizeof(ActionSet)), 0));
    if (!block) {
      sys::messageBox(TevGetWindowHandle(), sys::cp932("メモリ不足の可能性があります。"), sys::cp932("警告"),
                      sys::MbIconWarning | sys::MbTopmost);
      // A failed allocation shows the warning and returns 0. This is the only handler in the file
      // that returns anything other than 1.
      return 0;
    }
  }
  state.lpPushed = block;
  state.nPushed = state.nActive;
  // The lines' timed objects go with the copy; the slot is left empty.
  std::memcpy(static_cast<void*>(block), &state.set[state.nActive], sizeof(ActionSet));
  AdvActionSetClear(&state, state.nActive);
  AdvLog(LogKeyCommand, "action_push");
  return 1;
}

int32_t CmdActionPop(ScriptContext* ctx) {
  ActionState& state = ctx->actionState;
  // With nothing held, the pop does nothing.
  if (!state.lpPushed) return 1;
  PutBackPushed(state);
  TevMemoryFree(state.lpPushed);
  state.lpPushed = nullptr;
  state.nPushed = 0;
  AdvLog(LogKeyCommand, "action_pop");
  return 1;
}

int32_t CmdSetActiveAction(ScriptContext* ctx) {
  const int32_t set = PopInt(ctx);
  ActionState& state = ctx->actionState;
  // The unsigned cast turns -1 and every negative number into a large value, so unlike SetOf this
  // command refuses -1. The result, the previously active set, is set only on success.
  if (static_cast<uint32_t>(set) >= static_cast<uint32_t>(ActionSetCount)) {
    AdvLog(LogKeyError, "action count over [%d][old=%d]", set, state.nActive);
    return 1;
  }
  AdvSetResult(ctx, state.nActive);
  state.nActive = set;
  AdvLog(LogKeyCommand, "set_active_action %d", set);
  return 1;
}

int32_t CmdGetActiveAction(ScriptContext* ctx) {
  AdvSetResult(ctx, ctx->actionState.nActive);
  AdvLog(LogKeyCommand, "[%d]get_active_action", ctx->actionState.nActive);
  return 1;
}

// Starts every set that isn't running, all with the same time. The fast-forward bits, not
// action_run's scene-skip bit, decide whether each set is ended at once.
int32_t CmdActionRunAll(ScriptContext* ctx) {
  const int32_t time = PopInt(ctx);
  TevUpdateTime();
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    ActionSet& target = SetAt(ctx, n);
    if (target.bRun) continue;
    target.nCount = time;
    target.nMode = ActionModeRun;
    AdvActionStart(&target);
    if (EffectsOff() || (GetSkipMask() & SkipFastForwardBits)) action_uninit(&ctx->actionState, n);
  }
  AdvLog(LogKeyCommand, "action_run_all %d", time);
  return 1;
}

// Pushes one script point for each set it starts, and only while no fast-forward bit is set,
// whereas action_sync_run always pushes. It yields even when no set was started.
int32_t CmdActionSyncRunAll(ScriptContext* ctx) {
  int32_t time = PopInt(ctx);
  if (AdvIsThreadCall()) {
    AdvLog(LogKeyError, "** error action_sync_run_all(%d) method from thread call", time);
    time = 0;
  }
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    ActionSet& target = SetAt(ctx, n);
    if (target.bRun) continue;
    target.nCount = time;
    target.nMode = ActionModeSyncRun;
    AdvActionStart(&target);
    if (!(GetSkipMask() & SkipFastForwardBits)) AdvScriptPointPush();
    if (EffectsOff() || GetSkipMask() != 0 || time == 0) action_uninit(&ctx->actionState, n);
  }
  ctx->code.yield = 1;
  AdvLog(LogKeyCommand, "action_sync_run_all %d", time);
  return 1;
}

// Sets nCount to the pass count for every set that isn't running. There is no immediate end under
// skip.
int32_t CmdActionLoopRunAll(ScriptContext* ctx) {
  const int32_t passes = PopInt(ctx);
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    ActionSet& target = SetAt(ctx, n);
    if (target.bRun) continue;
    target.nCount = passes;
    target.nMode = ActionModeLoop;
    AdvActionStart(&target);
  }
  AdvLog(LogKeyCommand, "action_loop_run_all %d", passes);
  return 1;
}

// Each running set is ended before its lines are cleared, and then all sets are cleared.
int32_t CmdActionClearAll(ScriptContext* ctx) {
  for (int32_t n = 0; n < ActionSetCount; ++n) {
    if (SetAt(ctx, n).bRun) action_uninit(&ctx->actionState, n);
    AdvActionSetClear(&ctx->actionState, n);
  }
  AdvLog(LogKeyCommand, "action_clear_all");
  return 1;
}

// Only raises the set's bClear flag; no set is ended or cleared here.
int32_t CmdSetActionClear(ScriptContext* ctx) {
  const int32_t n = SetOf(ctx, PopInt(ctx), "set_action_clear");
  if (n < 0) return 1;
  ctx->actionState.bClear[n] = 1;
  AdvLog(LogKeyCommand, "set_action_clear %d", n);
  return 1;
}

// A number out of range gives result 0 with its own error line, not SetOf's "count over" line.
int32_t CmdIsActionRun(ScriptContext* ctx) {
  const int32_t set = PopInt(ctx);
  if (set < -1 || set >= ActionSetCount) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "is_action_run [%d]", set);
    return 1;
  }
  const int32_t n = set == -1 ? ctx->actionState.nActive : set;
  AdvSetResult(ctx, SetAt(ctx, n).bRun ? 1 : 0);
  return 1;
}

// Any non-zero flag is stored as 1.
int32_t CmdSetActionStop(ScriptContext* ctx) {
  const auto [flag, set] = PopArgs<2>(ctx);
  const int32_t n = SetOf(ctx, set, "set_action_stop");
  if (n < 0) return 1;
  ctx->actionState.bStop[n] = flag ? 1 : 0;
  AdvLog(LogKeyCommand, "set_action_stop %d %d", n, flag);
  return 1;
}

// The line types that move an image. is_action_move compares param[0] only for these.
bool IsMovingType(uint32_t type) {
  switch (type) {
    case ActionTypeStraight:
    case ActionTypeShake:
    case ActionTypeMovepos:
    case ActionTypeDecele:
    case ActionTypeAccele:
    case ActionTypeShake2:
    case ActionTypeStraight2:
    case ActionTypeCircle:
    case ActionTypeCircle2:
      return true;
    default:
      return false;
  }
}

// The result is 1 when any line of a moving type in any running set, not only the active one,
// targets the image's pool index. Each section is read up to nLines, capped at ActionLineCount.
int32_t CmdIsActionMove(ScriptContext* ctx) {
  const int32_t index = AdvImageNoToIndex(static_cast<uint32_t>(PopInt(ctx)));
  int32_t moving = 0;
  for (const ActionSet& set : ctx->actionState.set) {
    if (!set.bRun) continue;
    for (const ActionSection& section : set.section) {
      for (int32_t k = 0; k < section.nLines && k < ActionLineCount; ++k) {
        if (IsMovingType(section.line[k].nType) && section.line[k].param[0] == index) moving = 1;
      }
    }
  }
  AdvSetResult(ctx, moving);
  return 1;
}

// ---- Adding lines ----

enum class Word0 { Raw, Image };

// Adds one line to section s of the active set: its words in order, word 0
// converted from an image number to a pool index where asked.
void AddLine(ScriptContext* ctx, int32_t s, uint32_t type, int32_t time, std::initializer_list<int32_t> words,
             Word0 word0 = Word0::Image) {
  // Lines always go to the active set. A bad section number or a full section is logged, and the
  // line is dropped with no result set.
  if (s < 0 || s >= ActionSectionCount) {
    AdvLog(LogKeyError, "action line over [%d]", s);
    return;
  }
  ActionState& state = ctx->actionState;
  ActionSection& section = state.set[state.nActive].section[s];
  if (section.nLines >= ActionLineCount) {
    AdvLog(LogKeyError, "action section over [%d]", section.nLines);
    return;
  }
  ActionLine& line = section.line[section.nLines];
  // Reset so that words not given stay 0 and no word left from an earlier line survives.
  line = ActionLine{};
  int i = 0;
  // param must hold the longest list passed, which is AddCircle's eleven words.
  for (int32_t word : words) line.param[i++] = word;
  // Callers pass Word0::Raw to keep word 0 exactly as pushed. An empty list has no word 0 to
  // convert.
  if (word0 == Word0::Image && words.size() > 0)
    line.param[0] = AdvImageNoToIndex(static_cast<uint32_t>(line.param[0]));
  line.nType = type;
  line.dwTime = static_cast<uint32_t>(time);
  ++section.nLines;
  // Marks the active set as holding lines after each added line.
  AdvActionSetFilled(&state, state.nActive);
}

int32_t CmdSetStraight(ScriptContext* ctx) {
  // Pushed as section, image, dx, dy, dz, time. The time goes to dwTime, and the other values are
  // stored in param in push order after the section.
  const auto [time, dz, dy, dx, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeStraight, time, {image, dx, dy, dz});
  return 1;
}
int32_t CmdSetMovepos(ScriptContext* ctx) {
  const auto [time, easing, slot, image, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeMovepos, time, {image, slot, easing});
  return 1;
}
int32_t CmdSetShake(ScriptContext* ctx) {
  const auto [time, amplitude, mode, image, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeShake, time, {image, mode, amplitude});
  return 1;
}
int32_t CmdSetFade(ScriptContext* ctx) {
  const auto [time, change, image, s] = PopArgs<4>(ctx);
  AddLine(ctx, s, ActionTypeFade, time, {image, change});
  return 1;
}
int32_t CmdSetWait(ScriptContext* ctx) {
  const auto [time, s] = PopArgs<2>(ctx);
  AddLine(ctx, s, ActionTypeWait, time, {}, Word0::Raw);
  return 1;
}
int32_t CmdSetRotate(ScriptContext* ctx) {
  const auto [time, rz, ry, rx, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeRotate, time, {image, rx, ry, rz});
  return 1;
}
int32_t CmdSetScale(ScriptContext* ctx) {
  const auto [time, change, image, s] = PopArgs<4>(ctx);
  AddLine(ctx, s, ActionTypeScale, time, {image, change});
  return 1;
}
int32_t CmdSetDecele(ScriptContext* ctx) {
  const auto [time, dz, dy, dx, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeDecele, time, {image, dx, dy, dz});
  return 1;
}
int32_t CmdSetAccele(ScriptContext* ctx) {
  const auto [time, dz, dy, dx, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeAccele, time, {image, dx, dy, dz});
  return 1;
}
int32_t CmdSetSound(ScriptContext* ctx) {
  const auto [time, fade, loop, channel, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeSound, time, {channel, loop, fade}, Word0::Raw);
  return 1;
}
int32_t CmdSetShake2(ScriptContext* ctx) {
  const auto [time, cycle, amplitude, mode, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeShake2, time, {image, mode, amplitude, cycle});
  return 1;
}
int32_t CmdSetAnimation(ScriptContext* ctx) {
  const auto [time, y, x, image, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeAnimation, time, {image, x, y});
  return 1;
}
int32_t CmdSetAnimationEx(ScriptContext* ctx) {
  const auto [time, h, w, y, x, image, s] = PopArgs<7>(ctx);
  AddLine(ctx, s, ActionTypeAnimationEx, time, {image, x, y, w, h});
  return 1;
}
int32_t CmdSetScaleEx(ScriptContext* ctx) {
  const auto [time, change, easing, image, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeScaleEx, time, {image, easing, change});
  return 1;
}
int32_t CmdSetRotateEx(ScriptContext* ctx) {
  const auto [time, rz, ry, rx, easing, image, s] = PopArgs<7>(ctx);
  AddLine(ctx, s, ActionTypeRotateEx, time, {image, easing, rx, ry, rz});
  return 1;
}
int32_t CmdSetStraight2(ScriptContext* ctx) {
  const auto [time, dz, dy, dx, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeStraight2, time, {image, dx, dy, dz});
  return 1;
}
int32_t CmdSetMoveRect(ScriptContext* ctx) {
  const auto [time, bottom, right, top, left, easing, image, s] = PopArgs<8>(ctx);
  AddLine(ctx, s, ActionTypeMoveRect, time, {image, easing, left, top, right, bottom});
  return 1;
}
int32_t CmdSetColor(ScriptContext* ctx) {
  const auto [time, blue, green, red, image, s] = PopArgs<6>(ctx);
  AddLine(ctx, s, ActionTypeColor, time, {image, red, green, blue});
  return 1;
}
// keep becomes the last word, 1 for circle and 0 for circle2. a[1], the time, goes to dwTime, and
// easing, a[0], lands in word 9 after the eight radius and angle values.
void AddCircle(ScriptContext* ctx, uint32_t type, int32_t keep) {
  const auto a = PopArgs<12>(ctx);
  // Push order: easing, time, radius change y, radius change x, angle change
  // y, angle change x, radius y, radius x, start angle y, start angle x,
  // image, section.
  AddLine(ctx, a[11], type, a[1], {a[10], a[9], a[8], a[7], a[6], a[5], a[4], a[3], a[2], a[0], keep});
}
int32_t CmdSetCircle(ScriptContext* ctx) {
  AddCircle(ctx, ActionTypeCircle, 1);
  return 1;
}
int32_t CmdSetCircle2(ScriptContext* ctx) {
  AddCircle(ctx, ActionTypeCircle2, 0);
  return 1;
}
int32_t CmdSetMask(ScriptContext* ctx) {
  // All three image words are kept raw, so no pool-index conversion happens for masks.
  const auto [time, to, mask, from, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeMask, time, {from, mask, to}, Word0::Raw);
  return 1;
}
int32_t CmdSetMaskOut(ScriptContext* ctx) {
  const auto [time, to, mask, from, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeMaskOut, time, {from, mask, to}, Word0::Raw);
  return 1;
}
int32_t CmdSetShow(ScriptContext* ctx) {
  const auto [time, layer, s] = PopArgs<3>(ctx);
  AddLine(ctx, s, ActionTypeShow, time, {layer}, Word0::Raw);
  return 1;
}
int32_t CmdSetHide(ScriptContext* ctx) {
  const auto [time, layer, s] = PopArgs<3>(ctx);
  AddLine(ctx, s, ActionTypeHide, time, {layer}, Word0::Raw);
  return 1;
}
int32_t CmdSetAlpha(ScriptContext* ctx) {
  const auto [time, alpha, image, s] = PopArgs<4>(ctx);
  AddLine(ctx, s, ActionTypeAlpha, time, {image, alpha}, Word0::Raw);
  return 1;
}
int32_t CmdSetStraightDecele(ScriptContext* ctx) {
  const auto [time2, dz2, dy2, dx2, time1, dz1, dy1, dx1, image, s] = PopArgs<10>(ctx);
  // The line's time is WrapAdd of both phase times. Each phase's own time is also kept, in words 4
  // and 8.
  AddLine(ctx, s, ActionTypeStraightDecele, WrapAdd(time1, time2),
          {image, dx1, dy1, dz1, time1, dx2, dy2, dz2, time2});
  return 1;
}
int32_t CmdSetEaseMove(ScriptContext* ctx) {
  const auto [time, easing, dz, dy, dx, image, s] = PopArgs<7>(ctx);
  // The time is stored twice, as dwTime and again as word 5 after the easing.
  AddLine(ctx, s, ActionTypeEaseMove, time, {image, dx, dy, dz, easing, time});
  return 1;
}
int32_t CmdSetEaseFade(ScriptContext* ctx) {
  const auto [time, easing, change, image, s] = PopArgs<5>(ctx);
  AddLine(ctx, s, ActionTypeEaseFade, time, {image, change, easing});
  return 1;
}
// The two bounds may come in either order. The time is lo plus TevRandom() % span. For example,
// 100 and 40 give lo 40 and span 60. Equal bounds or a negative lower bound give a wait of 0.
int32_t CmdSetWaitRandom(ScriptContext* ctx) {
  const auto [first, second, s] = PopArgs<3>(ctx);
  const int32_t lo = std::min(first, second);
  const int32_t hi = std::max(first, second);
  // The span is computed in 64 bits so that hi - lo can't overflow, for example with hi INT32_MAX
  // and lo 0.
  const int64_t span = static_cast<int64_t>(hi) - lo;
  int32_t time = 0;
  if (span > 0 && lo >= 0) time = lo + static_cast<int32_t>(TevRandom() % span);
  AddLine(ctx, s, ActionTypeWait, time, {}, Word0::Raw);
  return 1;
}

}  // namespace

// Binds each handler above to its command number in the group table.
void AdvActionCommandsBind() {
  AdvCommandBind(Command::action_run, CmdActionRun);
  AdvCommandBind(Command::action_sync_run, CmdActionSyncRun);
  AdvCommandBind(Command::action_loop_run, CmdActionLoopRun);
  AdvCommandBind(Command::action_clear, CmdActionClear);
  AdvCommandBind(Command::action_sync_wait, CmdActionSyncWait);
  AdvCommandBind(Command::action_set_straight, CmdSetStraight);
  AdvCommandBind(Command::action_set_movepos, CmdSetMovepos);
  AdvCommandBind(Command::action_set_shake, CmdSetShake);
  AdvCommandBind(Command::action_set_fade, CmdSetFade);
  AdvCommandBind(Command::action_set_wait, CmdSetWait);
  AdvCommandBind(Command::action_set_rotate, CmdSetRotate);
  AdvCommandBind(Command::action_set_scale, CmdSetScale);
  AdvCommandBind(Command::action_push, CmdActionPush);
  AdvCommandBind(Command::action_pop, CmdActionPop);
  AdvCommandBind(Command::action_set_decele, CmdSetDecele);
  AdvCommandBind(Command::action_set_accele, CmdSetAccele);
  AdvCommandBind(Command::action_set_sound, CmdSetSound);
  AdvCommandBind(Command::action_set_shake2, CmdSetShake2);
  AdvCommandBind(Command::action_set_animation, CmdSetAnimation);
  AdvCommandBind(Command::action_set_animation_ex, CmdSetAnimationEx);
  AdvCommandBind(Command::action_set_scale_ex, CmdSetScaleEx);
  AdvCommandBind(Command::action_set_rotate_ex, CmdSetRotateEx);
  AdvCommandBind(Command::set_active_action, CmdSetActiveAction);
  AdvCommandBind(Command::get_active_action, CmdGetActiveAction);
  AdvCommandBind(Command::action_run_all, CmdActionRunAll);
  AdvCommandBind(Command::action_sync_run_all, CmdActionSyncRunAll);
  AdvCommandBind(Command::action_loop_run_all, CmdActionLoopRunAll);
  AdvCommandBind(Command::action_clear_all, CmdActionClearAll);
  AdvCommandBind(Command::action_set_straight2, CmdSetStraight2);
  AdvCommandBind(Command::set_action_clear, CmdSetActionClear);
  AdvCommandBind(Command::action_set_move_rect, CmdSetMoveRect);
  AdvCommandBind(Command::action_set_color, CmdSetColor);
  AdvCommandBind(Command::action_set_circle, CmdSetCircle);
  AdvCommandBind(Command::action_set_circle2, CmdSetCircle2);
  AdvCommandBind(Command::action_set_mask, CmdSetMask);
  AdvCommandBind(Command::is_action_run, CmdIsActionRun);
  AdvCommandBind(Command::action_set_mask_out, CmdSetMaskOut);
  AdvCommandBind(Command::action_set_show, CmdSetShow);
  AdvCommandBind(Command::action_set_hide, CmdSetHide);
  AdvCommandBind(Command::action_set_alpha, CmdSetAlpha);
  AdvCommandBind(Command::action_set_straight_decele, CmdSetStraightDecele);
  AdvCommandBind(Command::set_action_stop, CmdSetActionStop);
  AdvCommandBind(Command::action_set_ease_move, CmdSetEaseMove);
  AdvCommandBind(Command::action_set_ease_fade, CmdSetEaseFade);
  AdvCommandBind(Command::action_set_wait_random, CmdSetWaitRandom);
  AdvCommandBind(Command::is_action_move, CmdIsActionMove);
}

}  // namespace adv
