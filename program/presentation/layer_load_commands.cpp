// The asynchronous image load of group 0x03 (see layer_commands.h):
//
//   sp_load (name, layer, synchronous)   an image at its own position, loaded
//                                        at once or on the engine work thread
//   sp_load_wait (layer)                 waits up to 3 s for that load
//
// The load job reads nothing of the interpreter off its thread: everything it
// needs is taken when it is posted. It stores its sprite under RenderLock,
// and only into the object it was started for (the object's load ticket).
#include <cstring>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/render_lock.h"
#include "script/script_log.h"
#include "sys/clock.h"

namespace adv {
namespace {

// How long sp_load_wait waits for an asynchronous load.
constexpr uint32_t LoadWaitMs = 3000;

struct LoadJob {
  FileNameArg name;
  int32_t layer;
  int32_t synchronous;
  bool fastForward;  // the skip state when the script asked for the load
  uint32_t ticket;   // the object's load ticket when the job was posted
  GraphicFileName file;
  GraphicRecord record;
  int32_t priority;
  int32_t width;
  int32_t height;
};

// Stores the job's sprite into the object it was started for. The caller
// holds RenderLock (or is the interpreter itself).
void LoadJobStore(const LoadJob& job, SpriteRecord* sprite) {
  ScriptContext* ctx = AdvGetScriptContext();
  LayerObject* object = AdvLayerObjectAt(LayerObjectBase + job.layer);
  // A wait that gave up lets the script clear the layer and use it again: the
  // late image belongs to nobody then.
  if (!ctx || !AdvLayerObjectIsLive(object) || object->loadTicket != job.ticket) {
    if (sprite) TevSpriteRelease(TevGetRender(), sprite);
    AdvLog(LogKeyError, "sp_load : layer %d was cleared before its image [%s] arrived", job.layer, job.name.text);
    return;
  }
  SpriteLayer& layer = ctx->spriteLayers[job.layer];
  // The load has ended: nothing waits for it any more.
  object->loadInFlight = 0;
  layer.flags &= ~LayerFlagAsyncLoad;
  object->hSprite = sprite;
  if (sprite) {
    SpriteInfo info{};
    TevSpriteGetInfo(sprite, &info);
    const int32_t x = WrapAdd(static_cast<int32_t>(info.x), job.record.x);
    const int32_t y = WrapAdd(static_cast<int32_t>(info.y), job.record.y);
    LayerObjectSetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
    LayerObjectInitialValues(object, info, job.record);
    if (job.name.IsStringRef()) std::memcpy(object->nameText, job.name.text, sizeof(object->nameText));
    AdvGraphicApply(object, &job.record, 0xFFFFFFFFu);
    object->nameReference = job.name.reference;
  } else {
    // A failed load leaves the layer empty, so nothing waits for it.
    AdvLayerObjectReleaseNow(object);
    if (layer.object == object) layer.object = nullptr;
  }
  AdvLog(LogKeyCommand, "sp_load  %s, %d, %d", job.name.text, job.layer, job.synchronous);
}

void LoadJobRun(intptr_t argument) {
  auto* job = reinterpret_cast<LoadJob*>(argument);
  // Off the interpreter's thread nothing of the interpreter is read: the skip
  // state was taken with the job.
  SpriteRecord* sprite =
      job->synchronous
          ? AdvSpriteLoadThreadSafe(job->file.text, job->width, job->height, job->priority)
          : AdvSpriteLoadOutsideLock(job->file.text, job->width, job->height, job->priority, job->fastForward);
  {
    const RenderLockGuard renderLock(!job->synchronous && TevIsWorkThreadId());
    LoadJobStore(*job, sprite);
  }
  delete job;
}

int32_t CmdSpLoad(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const LayerArg layerNumber = PopLayer(ctx);
  const int32_t synchronous = PopInt(ctx);
  if (!layerNumber.Check()) return 0;
  if (name.empty()) return 1;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber.number];
  if (layer.object) AdvLayerRelease(&layer);
  LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, layerNumber.number);
  layer.object = object;

  auto* job = new LoadJob{};
  job->name = name;
  job->layer = layerNumber.number;
  job->synchronous = synchronous;
  job->fastForward = LayerFastForward();
  job->ticket = object->loadTicket;
  const bool found = AdvGraphicFind(name.text, &job->record) != 0;
  job->file = LayerImageFile(name, found, job->record);
  job->priority = LayerPriority(ctx, layerNumber.number, job->record);
  LayerScreenSize(&job->width, &job->height);
  // Marked here, before the job can run, so that a clear of the layer always
  // knows a load is under way.
  layer.flags = LayerFlagAsyncLoad;
  object->loadInFlight = object->loadTicket;
  if (synchronous || !TevAttachWorkProcess(LoadJobRun, reinterpret_cast<intptr_t>(job)))
    LoadJobRun(reinterpret_cast<intptr_t>(job));
  return 1;
}

int32_t CmdSpLoadWait(ScriptContext* ctx) {
  const LayerArg layerNumber = PopLayer(ctx);
  if (!layerNumber.Check()) return 0;
  const SpriteLayer& layer = ctx->spriteLayers[layerNumber.number];
  const uint32_t start = sys::timeMs();
  uint32_t waited = 0;
  // Only a load of the layer's own object that has not arrived yet is waited
  // for: an image made some other way never gets a name from a load.
  while (AdvLayerObjectLoadInFlight(layer.object) && waited < LoadWaitMs) {
    {
      const RenderLockOutside outside;
      sys::sleepMs(1);
    }
    waited = sys::timeMs() - start;
  }
  AdvLog(LogKeyCommand, "sp_load_wait  %d : time %d", layerNumber.number, static_cast<int32_t>(waited));
  return 1;
}

}  // namespace

void AdvLayerLoadCommandsBind() {
  AdvCommandBind(Command::sp_load, CmdSpLoad);
  AdvCommandBind(Command::sp_load_wait, CmdSpLoadWait);
}

}  // namespace adv
