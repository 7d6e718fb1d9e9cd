// The start task "StartFunc" and its three callbacks (see start_task.h).
// The first frame and the step run on the game thread inside the task pass
// (holding the render lock); the exit runs on the UI thread during
// TevUninit, when no other engine thread runs.
#include "shell/start_task.h"

#include <chrono>
#include <mutex>

#include "TEV.h"
#include "script/instruction_set.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_loop.h"
#include "script/script_messages.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "shell/slot_move.h"
#include "shell/system_files.h"
#include "shell/system_snapshot.h"
#include "interface/button_group.h"
#include "presentation/action_engine.h"
#include "presentation/anime.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "text/bgm.h"
#include "text/sound_effect.h"
#include "text/voice.h"
#include "sys/lock.h"

namespace adv {
namespace {

// Set once the first frame has read "system.dat" or made its defaults. The
// exit writes the system files only then: a task ended before its first
// frame holds no settings, and writing them would wipe the player's data.
// Written by the game thread in the first frame, read by the UI thread after
// the game thread has ended.
bool g_systemDataReady = false;

// The exit's writes of the system files and its forgetting of their snapshot
// are one step against the writer of an end at once (another thread): that
// writes the snapshot before the exit writes, or nothing after it (the files
// are written from the whole state by then, and the engine may be going away
// under the snapshot's window mode).
std::mutex g_filesFinalMutex;
bool g_filesFinal = false;  // guarded by g_filesFinalMutex
// How long the writer of an end at once waits for the exit's writes: they
// take milliseconds, unless the end holds the exit inside them for good
// (sys::holdWhenEndingAtOnce), mutex and all.
constexpr std::chrono::seconds FilesFinalWaitCap{1};

// The step after a failed first frame: the program is ending; nothing runs.
int32_t AdvStartTaskIdle(void*) { return 0; }

// Takes the system files' snapshot when the scope ends.
class SnapshotAtStepEnd {
 public:
  explicit SnapshotAtStepEnd(const StartTaskData* start) : start_(start) {}
  ~SnapshotAtStepEnd() { AdvSystemSnapshotTake(start_); }
  SnapshotAtStepEnd(const SnapshotAtStepEnd&) = delete;
  SnapshotAtStepEnd& operator=(const SnapshotAtStepEnd&) = delete;

 private:
  const StartTaskData* start_;
};

// Calls the script label at offset as a handler: a return entry to the
// current PC, the jump, and one run of the interpreter.
void RunHandler(ScriptContext* ctx, int32_t labelOffset) {
  // Without its return entry the label's ret would return elsewhere.
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnHandler)) return;
  AdvCodeJump(ctx, static_cast<uint32_t>(labelOffset));
  AdvScriptRun(ctx);
}

}  // namespace

int32_t AdvStartTaskCreate() {
  void* data = nullptr;
  TaskRecord* task = TevTaskCreate(AdvStartTaskInit, AdvStartTaskExit, static_cast<int32_t>(sizeof(StartTaskData)),
                                   &data, 1, nullptr, "StartFunc");
  if (!task) return 0;
  TevTaskSetTaskData(task);
  return 1;
}

int32_t AdvStartTaskInit(void* data) {
  auto* start = static_cast<StartTaskData*>(data);
  g_systemDataReady = false;
  {
    std::lock_guard lock(g_filesFinalMutex);
    g_filesFinal = false;
  }
  AdvSystemSnapshotForget();
  if (AdvSystemDataRead(start)) {
    TevEffectEnable(start->settings.effectsOn);
    TevWindowChangeMode(start->settings.windowMode);
    TevCursorSetAutoHideTime(start->settings.cursorAutoHideTime);
  } else if (!AdvSystemDataCreate(start)) {
    TevEnd();
    TevTaskChangeNext(AdvStartTaskIdle);
    return 0;
  }
  g_systemDataReady = true;
  // A slot move cut off by the end of the last run is put right before the
  // script can list the slots.
  AdvSaveMoveRecover(start);

  start->accessList = TevListCreate();
  if (start->accessList)
    AdvAccessRead(start);
  else
    AdvErrorLog("access list create error");

  // A failed load has logged why and asked the program to end.
  if (AdvScriptLoad(&start->context) != 0) {
    AdvSystemSnapshotTake(start);
    TevTaskChangeNext(AdvStartTaskIdle);
    return 0;
  }
  // Bitmaps from an older "system.dat" may be shorter than this script needs.
  AdvSystemBitmapsEnsure(start);
  AdvSystemSnapshotTake(start);
  TevTaskChangeNext(AdvStartTaskUpdate);
  return 0;
}

int32_t AdvStartTaskUpdate(void* data) {
  auto* start = static_cast<StartTaskData*>(data);
  ScriptContext* ctx = &start->context;
  // However the step ends: what the system files would hold after it, for a
  // game the shut-down might have to leave in a later frame.
  const SnapshotAtStepEnd snapshot(start);

  // The window-mode toggle becomes script message 0; a posted message
  // runs its handler and nothing else runs this frame.
  if (TevInputGetKeyEx() & InputEventWindowToggle) AdvMessagePost(0, start->settings.windowMode == 0 ? 1 : 0);
  if (AdvMessageDispatch(ctx)) return 0;
  // A full-window movie has the frame to itself.
  if (IsMovie()) return 0;
  // Frame rate, pushed keys, the layer objects' frame contributions.
  TevFrameRateSet(GetSkipMask() != 0 ? -1 : 60);
  ctx->keyPushAccumulator |= TevInputGetKeyPush();
  AdvLayerObjectClearFrameSets();
  // The script.
  AdvScriptStep(ctx);
  // Finished sound channels.
  AdvSeReleaseFinished(&ctx->soundState);
  AdvBgmReleaseFinished(&ctx->soundState);
  AdvVoiceReleaseFinished(&ctx->soundState);
  // Actions, animations, layers, child buttons, and last the layer objects.
  AdvActionUpdate(&ctx->actionState);
  AdvAnimeUpdateAll();
  AdvLayerUpdate(ctx->spriteLayers);
  AdvButtonChildCompose();
  AdvLayerObjectApplyAll();
  return 0;
}

int32_t AdvStartTaskExit(void* data) {
  auto* start = static_cast<StartTaskData*>(data);
  ScriptContext* ctx = &start->context;
  if (ctx->code.lastProcessLabel != 0 && ctx->code.code && ctx->returnList) {
    ctx->sceneSkip = 0;
    ctx->historySkip = 0;
    RunHandler(ctx, ctx->code.lastProcessLabel);
  }
  AdvScriptUninit(ctx);
  {
    std::lock_guard lock(g_filesFinalMutex);
    if (g_systemDataReady) {
      AdvSystemDataWrite(start);
      AdvAccessWrite(start);
    }
    g_systemDataReady = false;
    AdvSystemSnapshotForget();
    g_filesFinal = true;
  }
  AdvSystemBitmapsFree(start);
  AdvAccessFree();
  return 0;
}

void AdvSystemSnapshotBeforePlayerWait() {
  if (!g_systemDataReady) return;
  if (const auto* start = static_cast<const StartTaskData*>(TevTaskGetTaskData(nullptr)))
    AdvSystemSnapshotTake(start);
}

void AdvSystemFilesWriteAtOnce() {
  std::unique_lock lock(g_filesFinalMutex, std::defer_lock);
  if (!sys::tryLockWithin(lock, FilesFinalWaitCap)) {
    // The exit is held inside its writes, the snapshot not yet forgotten:
    // the files come from it, as the last completed frame had them. The
    // engine's mode is not read: an exit that is only slow may be taking
    // the engine down.
    AdvSystemSnapshotWrite(SnapshotWindowMode::AsKept);
    return;
  }
  if (!g_filesFinal) AdvSystemSnapshotWrite();
}

}  // namespace adv
