// The wait commands of group 0x07 (see wait_commands.h).
//
//   0x070000 wait (skippable, duration)      0x070007 wait_click_no_anim (duration)
//   0x070001 wait_click (duration)           0x070008 wait_sync_get_time
//   0x070002 wait_sync_begin                 0x070009 wait_time_push
//   0x070003 wait_sync (span)                0x07000a wait_time_pop
//   0x070004 wait_sync_end                   0x07000b wait_get_time
//   0x070005 wait_frame                      0x07000c wait_is_clear
//   0x070006 wait_clear
//
// A waiting command stays on its own op_call: it steps the PC back onto it
// (AdvCommandRewind) and yields each frame until it is done, and takes its
// arguments only on its first call; the wait state's duration (or sync span)
// tells the later calls that a wait runs. Times are the system's millisecond
// clock, compared unsigned so that its wrap does not end or stretch a wait.
// During a fast-forward (scene or history skip) nothing waits or rewinds.
#include "script/wait_commands.h"

#include "presentation/action_engine.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/script_thread.h"
#include "script/skip_mask.h"
#include "sys/clock.h"
#include "text/glossary.h"
#include "text/message_window.h"
#include "text/voice.h"

namespace adv {
namespace {

uint32_t Now() { return sys::timeMs(); }
bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }
// Milliseconds since a point of the clock.
uint32_t Since(int32_t point) { return Now() - static_cast<uint32_t>(point); }
// Whether elapsed has reached a positive duration (a negative one is never
// reached; it is the endless wait or a value of no meaning).
bool Reached(uint32_t elapsed, int32_t duration) { return duration >= 0 && elapsed >= static_cast<uint32_t>(duration); }

// Zeroing the duration is what tells the next call of a wait command that no wait runs, so that
// call takes fresh arguments; the cleared flag is left for wait_clear's handshake.
void EndWait(WaitState& wait) {
  wait.start = 0;
  wait.duration = 0;
}

// The text code's advance state as a new message finds it.
void AdvanceStateReset() {
  ClickSkipAllowed = 0;
  ClickSkipBits = 0;
  ClickSkipEnable = 1;
}

// The first call (duration 0) pops duration and skippable, stamps the start and rewinds; later
// calls only test for the end. For example, wait(1, 500) started at 1000 rewinds at 1300 (elapsed
// 300) and ends at 1500. The yield set above ends this frame's interpretation either way.
int32_t CmdWait(ScriptContext* ctx) {
  ctx->code.yield = 1;
  WaitState& wait = ctx->waitState;
  if (wait.duration != 0) {
    const uint32_t elapsed = Since(wait.start);
    // With skippable set, any skip or advance bit ends the wait: skip mode, CONTROL, a click or
    // key, or a fast-forward.
    if (wait.skippable && GetSkipMask() != 0) {
      AdvLog(LogKeyCommand, "wait: isAdvSkipIs %d, %d", wait.duration, wait.skippable);
      EndWait(wait);
      return 1;
    }
    // In auto mode, the main script ends the wait early once the current message allows click
    // skipping and the voice is inaudible.
    if (AdvScriptContextIdGet() == ContextMain && ClickSkipAllowed && ctx->autoMode &&
        AdvVoiceInaudible(ctx)) {
      EndWait(wait);
      return 1;
    }
    // A duration of -1 never ends by time; only the two cases above end it.
    if (wait.duration != -1 && Reached(elapsed, wait.duration)) {
      AdvLog(LogKeyCommand, "wait: is over %d, %d", wait.duration, wait.skippable);
      EndWait(wait);
      return 1;
    }
  } else {
    // wait_clear interrupted a running wait, so this rewound call returns without popping; the
    // arguments were taken on the first call.
    if (wait.cleared) {
      wait.cleared = 0;
      AdvLog(LogKeyCommand, "wait is clear %d, %d", 0, wait.skippable);
      return 1;
    }
    int32_t duration = PopInt(ctx);
    const int32_t skippable = PopInt(ctx);
    // A wait inside the script thread is refused and not rewound, so the thread runs on instead of
    // holding the frame.
    if (AdvIsThreadCall()) {
      AdvLog(LogKeyError, "** error wait method from thread call %d, %d", duration, skippable);
      wait.duration = 0;
      wait.skippable = 0;
      return 1;
    }
    // 0 is the "no wait running" value, so a zero duration becomes 1 ms and still waits at least
    // one frame.
    if (duration == 0) duration = 1;
    wait.duration = duration;
    wait.skippable = skippable;
    AdvLog(LogKeyCommand, "wait %d, %d", duration, skippable);
    wait.start = static_cast<int32_t>(Now());
    // During a fast-forward, the rewind below also does nothing, so the command passes straight
    // on.
    if (FastForward()) wait.duration = 0;
  }
  AdvCommandRewind();
  return 1;
}

int32_t CmdWaitClickNoAnim(ScriptContext* ctx) {
  ctx->code.yield = 1;
  WaitState& wait = ctx->waitState;
  // A history skip drops the reserved actions, as wait_click does.
  if (GetSkipMask() & SkipHistoryBit) AdvActionClearReserve(&ctx->actionState);
  // Click-skip state is reset on every call, so clicks collected during the message cannot end
  // this wait.
  AdvanceStateReset();
  if (wait.duration != 0) {
    // Any skip or advance bit, the text being fully revealed, the timeout, or auto mode with no
    // BGV playing (endless wait only) ends it.
    const bool over = GetSkipMask() != 0 || AdvTextRevealAllIs(&ctx->messageWindow) ||
                      (wait.duration != -1 && Reached(Since(wait.start), wait.duration)) ||
                      (wait.duration == -1 && ctx->autoMode && !AdvBgvIsPlaying(&ctx->soundState));
    if (over) {
      EndWait(wait);
      return 1;
    }
  } else {
    if (wait.cleared) {
      wait.cleared = 0;
      return 1;
    }
    int32_t duration = PopInt(ctx);
    if (duration == 0) duration = 1;
    AdvLog(LogKeyCommand, "wait_click_no_anim %d", duration);
    wait.duration = duration;
    wait.start = static_cast<int32_t>(Now());
    if (FastForward()) wait.duration = 0;
  }
  AdvCommandRewind();
  return 1;
}

int32_t CmdWaitClick(ScriptContext* ctx) {
  ctx->code.yield = 1;
  WaitState& wait = ctx->waitState;
  MessageWindow* window = &ctx->messageWindow;
  // The mask and earlyClick are taken before the click-skip state and TextDoneFlags are cleared
  // below, because both read that state.
  const int32_t mask = GetSkipMask();
  if (mask & SkipHistoryBit) AdvActionClearReserve(&ctx->actionState);
  const bool advance = (mask & SkipAdvanceBit) != 0;
  const bool earlyClick =
      (AdvTextQuickAdvanceIs(window) && advance) || (TextDoneFlags[0] && TextDoneFlags[1] && advance);
  AdvanceStateReset();
  TextDoneFlags[0] = 0;
  TextDoneFlags[1] = 0;

  // A duration in the wait state (for example one restored by wait_time_pop) is honoured here: any
  // mask bit or the elapsed time ends it.
  if (wait.duration != 0) {
    if (mask == 0 && !Reached(Since(wait.start), wait.duration)) {
      AdvCommandRewind();
      return 1;
    }
    EndWait(wait);
    return 1;
  }
  if (wait.cleared) {
    wait.cleared = 0;
    return 1;
  }
  int32_t duration = PopInt(ctx);
  AdvLog(LogKeyCommand, "wait_click %d", duration);
  // With -1, the click wait is handed to the message window. An early click finishes it at once
  // and skips the script point push. Otherwise the push records the PC for the window's wait.
  if (duration == -1) {
    if (AdvTextMessageShown(window)) {
      AdvTextNoClickWaitClear(window);
    } else if (!earlyClick) {
      AdvTextWaitStart(window);
    }
    if (earlyClick) {
      AdvTextWaitDone(window);
      AdvLog(LogKeyError, "*text wait done after");
      AdvanceStateReset();
      AdvActionClearReserve(&ctx->actionState);
      AdvTipsEndCall(ctx);
    } else {
      AdvScriptPointPush();
    }
  } else {
    // A timed click wait also pushes a script point and gives the window the start time and the
    // duration.
    if (duration == 0) duration = 1;
    const uint32_t now = Now();
    AdvTextWaitStart(window);
    AdvScriptPointPush();
    AdvTextWaitTimed(window, now, duration);
  }
  // wait_click itself never rewinds; the message window does the waiting.
  EndWait(wait);
  return 1;
}

int32_t CmdWaitSyncBegin(ScriptContext* ctx) {
  ctx->waitState.syncMark = static_cast<int32_t>(Now());
  ctx->waitState.syncSpan = 0;
  AdvLog(LogKeyCommand, "wait_sync_begin");
  return 1;
}

// The span counts from wait_sync_begin's mark, not from this call. Begun at 1000, wait_sync(800)
// called at 1300 releases once the clock reaches 1800. A negative span releases on the next call.
int32_t CmdWaitSync(ScriptContext* ctx) {
  WaitState& wait = ctx->waitState;
  if (wait.syncSpan != 0) {
    const uint32_t elapsed = Since(wait.syncMark);
    if (wait.syncSpan < 0 || elapsed >= static_cast<uint32_t>(wait.syncSpan)) {
      wait.syncSpan = 0;
      AdvLog(LogKeyCommand, "wait_sync_release %d", static_cast<int32_t>(elapsed));
    }
  } else {
    const int32_t span = PopInt(ctx);
    if (FastForward()) {
      wait.syncSpan = 0;
      AdvLog(LogKeyCommand, "wait_sync skip");
    } else {
      wait.syncSpan = span;
      AdvLog(LogKeyCommand, "wait_sync %d", span);
    }
  }
  // The command rewinds and yields only while a span remains; the releasing call continues in the
  // same frame.
  if (wait.syncSpan != 0) {
    AdvCommandRewind();
    ctx->code.yield = 1;
  }
  return 1;
}

int32_t CmdWaitSyncEnd(ScriptContext* ctx) {
  ctx->waitState.syncMark = 0;
  ctx->waitState.syncSpan = 0;
  AdvLog(LogKeyCommand, "wait_sync_end");
  return 1;
}

int32_t CmdWaitFrame(ScriptContext* ctx) {
  ctx->code.yield = 1;
  return 1;
}

int32_t CmdWaitClear(ScriptContext* ctx) {
  WaitState& wait = ctx->waitState;
  // cleared is set only if a wait was running, so the rewound wait command returns on its next
  // call instead of popping new arguments. Script points are dropped too.
  wait.cleared = wait.duration != 0 ? 1 : 0;
  wait.duration = 0;
  wait.syncSpan = 0;
  wait.syncMark = 0;
  wait.pushedFlag = 0;
  AdvScriptPointClear(ctx);
  AdvLog(LogKeyCommand, "wait_clear");
  return 1;
}

int32_t CmdWaitSyncGetTime(ScriptContext* ctx) {
  // This is the time since the mark; with no wait_sync_begin (mark 0), it is the raw clock value.
  const auto result = static_cast<int32_t>(Since(ctx->waitState.syncMark));
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] wait_sync_get_time", result);
  return 1;
}

int32_t CmdWaitTimePush(ScriptContext* ctx) {
  WaitState& wait = ctx->waitState;
  // The running wait is saved and suspended so that another wait can run. pushedFlag holds the
  // saved duration, nonzero when one was running.
  wait.pushedFlag = wait.duration;
  wait.pushedStart = wait.start;
  wait.pushedDuration = wait.duration;
  wait.duration = 0;
  wait.cleared = 0;
  AdvLog(LogKeyCommand, "wait_time_push");
  return 1;
}

int32_t CmdWaitTimePop(ScriptContext* ctx) {
  WaitState& wait = ctx->waitState;
  // Restores the saved start and duration, so the suspended wait resumes with its original clock.
  wait.start = wait.pushedStart;
  wait.duration = wait.pushedDuration;
  wait.pushedFlag = 0;
  AdvLog(LogKeyCommand, "wait_time_pop");
  return 1;
}

int32_t CmdWaitGetTime(ScriptContext* ctx) {
  // Gives the running wait's duration, not the time elapsed; 0 when no wait runs.
  AdvSetResult(ctx, ctx->waitState.duration);
  AdvLog(LogKeyCommand, "[%d] wait_get_time", ctx->waitState.duration);
  return 1;
}

int32_t CmdWaitIsClear(ScriptContext* ctx) {
  AdvSetResult(ctx, ctx->waitState.cleared);
  AdvLog(LogKeyCommand, "[%d] wait_is_clear", ctx->waitState.cleared);
  return 1;
}

}  // namespace

// Binds the thirteen handlers listed at the top of the file to their command codes.
void AdvWaitCommandsBind() {
  AdvCommandBind(Command::wait, CmdWait);
  AdvCommandBind(Command::wait_click, CmdWaitClick);
  AdvCommandBind(Command::wait_sync_begin, CmdWaitSyncBegin);
  AdvCommandBind(Command::wait_sync, CmdWaitSync);
  AdvCommandBind(Command::wait_sync_end, CmdWaitSyncEnd);
  AdvCommandBind(Command::wait_frame, CmdWaitFrame);
  AdvCommandBind(Command::wait_clear, CmdWaitClear);
  AdvCommandBind(Command::wait_click_no_anim, CmdWaitClickNoAnim);
  AdvCommandBind(Command::wait_sync_get_time, CmdWaitSyncGetTime);
  AdvCommandBind(Command::wait_time_push, CmdWaitTimePush);
  AdvCommandBind(Command::wait_time_pop, CmdWaitTimePop);
  AdvCommandBind(Command::wait_get_time, CmdWaitGetTime);
  AdvCommandBind(Command::wait_is_clear, CmdWaitIsClear);
}

}  // namespace adv
