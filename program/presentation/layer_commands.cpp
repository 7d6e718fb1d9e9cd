// The layer display commands of group 0x03 (see layer_commands.h).
//
//   0x030002 sp_set (name, layer, slot, vertical type)   an image at a stand position
//   0x030003 sp_set_ex (name, layer, x, y, z)            an image at x, y, z
//   0x030005 sp_cls (layer, -1 all)                      deferred clear
//   0x030008 get_filename (image number, string register) -> name reference
//   0x03000b sp_cls_ex (first layer, count)              deferred clear of a range
//   0x03000d sp_cls_transition (layer, type, time)       clear through a transition
//   0x030013 face_init (slot, layer, x, y, level)        a speaker-portrait slot
//   0x030014 face_set (name, slot, offset x, offset y)   a portrait on its slot's layer
//   0x030017 face_cls (slot)                             immediate clear of the slot's layer
//   0x030020 sp_create (layer, name, x, y, width, height) an image of a given size
//   0x030021 sp_anime_clear (layer)
//   0x030029 sp_load (name, layer, synchronous)          an image at its own position
//   0x03002a sp_load_wait (layer)
//   0x03002b sp_draw, 0x03002e sp_show, 0x03002f sp_hide (layer)
//   0x03002c sp_lock, 0x03002d sp_unlock (layer)
//   0x030030 is_sp (layer or image number)               -> 1 or 0
//   0x030031 sp_set_child (parent, child, offset x, offset y, slot)
//   0x030032 sp_set_transition (name, layer, type, time) replace through a transition
//   0x030033 sp_copy_image (layer)                       keep the image for a transition
//   0x030034 sp_transition (layer, type, time)           blend the kept image into the new one
//   0x030036 get_backbuffer (layer)
//   0x030039 sp_set_anime (layer, name, start at run)
// (arguments in the order the handlers pop them; a script pushes them in the
// reverse order, so sp_set is called as sp_set(vertical type, slot, layer, name)).
#include "presentation/layer_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "script/command_group_table.h"
#include "script/engine_pending.h"
#include "script/instruction_set.h"
#include "script/render_lock.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "presentation/anime.h"
#include "presentation/layer_object.h"
#include "presentation/run_queue.h"
#include "presentation/sprite_layer.h"
#include "sys/clock.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// The position that makes sp_set_ex keep the one stored in the image.
constexpr int32_t OwnPosition = 0xFFFF;
// The priority of layer 0 at base priority 0; higher layers draw on top.
constexpr int32_t LayerPriorityOrigin = 4999;
// How long sp_load_wait waits for an asynchronous load.
constexpr uint32_t LoadWaitMs = 3000;

// A name operand fetched into its 32 bytes (and a terminator), and the
// operand itself.
struct ImageName {
  char text[FileNameSize + 1] = {};
  uint32_t reference = 0;
  bool empty() const { return text[0] == '\0'; }
};

ImageName FetchName(ScriptContext* ctx, int32_t operand) {
  ImageName name;
  name.reference = static_cast<uint32_t>(operand);
  AdvGetFileOperand(name.text, ctx->tables, name.reference, 1);
  return name;
}

bool IsStringRef(uint32_t reference) { return (reference & 0xF0000000u) == StringRefBit; }

bool CheckSlot(int32_t slot, int32_t count) {
  if (slot >= 0 && slot < count) return true;
  AdvLog(LogKeyError, "graph error : %sno = %d", sys::cp932("範囲外の値を指定しています。"), slot);
  return false;
}

bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

// Layer transitions are skipped while anything skips or effects are off.
bool TransitionsSkipped() { return GetSkipMask() != 0 || !TevEffectEnableIs(); }

int32_t TransitionKind(int32_t type) { return type == 1 ? 1 : 0; }

void ScreenSize(int32_t* width, int32_t* height) {
  TevSystemParameters params{};
  TevGetSystemParameters(&params);
  *width = params.virtualWidth;
  *height = params.virtualHeight;
}

void Queue(uint32_t code, int32_t layer) {
  PendingLayerOp op = AdvLayerOp(code, layer);
  AdvLayerOpQueue(&op);
}

void QueueSprite(uint32_t code, SpriteRecord* sprite, uint32_t visible) {
  PendingLayerOp op = AdvLayerOpSprite(code, sprite, visible);
  AdvLayerOpQueue(&op);
}

// Before a layer gets a new image: an object whose image was handed to the
// transition fields goes at once, any other image is released at the run.
void ReleaseBeforeLoad(SpriteLayer& layer) {
  if (layer.copyFlag) {
    AdvLayerObjectReleaseNow(layer.object);
    layer.object = nullptr;
  } else if (layer.object) {
    AdvLayerRelease(&layer);
  }
}

int32_t LayerPriority(const ScriptContext* ctx, int32_t layer, const GraphicRecord& record) {
  return WrapAdd(WrapAdd(ctx->layerPriorityValue, LayerPriorityOrigin - layer), PriorityOfLevel(record.priorityLevel));
}

// The file an image name loads: the graphic record's file when graphic.dat
// has the name; bounded, so every command opens the same file for a record.
GraphicFileName ImageFile(const ImageName& name, bool found, const GraphicRecord& record) {
  return AdvGraphicImageFile(name.text, found ? &record : nullptr);
}

void SetName(LayerObject* object, const ImageName& name) {
  object->nameReference = name.reference;
  if (IsStringRef(name.reference)) std::memcpy(object->nameText, name.text, sizeof(object->nameText));
}

// Rotation, scale and colour of a new image from its sprite, or scale and
// colour from the graphic record when it carries them.
void InitialValues(LayerObject* object, const SpriteInfo& info, const GraphicRecord& record) {
  LayerPersistent& p = object->persistent;
  p.baseRotation = {static_cast<int32_t>(info.rotateX), static_cast<int32_t>(info.rotateY),
                    static_cast<int32_t>(info.rotateZ)};
  p.baseFloatRotation = {info.rotateX, info.rotateY, info.rotateZ};
  if (record.flags & GraphicScale) {
    const float scale = static_cast<float>(record.scalePercent) / 100.0f;
    p.baseScale = {scale, scale};
  } else {
    p.baseScale = {info.scaleX, info.scaleY};
  }
  p.baseColour = (record.flags & GraphicColour) ? record.colour : info.color;
}

void SetBasePosition(LayerObject* object, int32_t x, int32_t y, int32_t z, float fx, float fy) {
  object->persistent.basePosition = {x, y, z};
  object->persistent.baseFloatPosition = {fx, fy, static_cast<float>(z)};
}

// Creates the layer's object and loads its image; null (the object released
// again) when no image could be made.
LayerObject* LoadObject(int32_t layerNumber, const char* file, int32_t width, int32_t height, int32_t priority) {
  LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, layerNumber);
  if (!object) return nullptr;
  object->hSprite = AdvSpriteLoadThreadSafe(file, width, height, priority);
  if (!object->hSprite) {
    AdvLayerObjectReleaseNow(object);
    return nullptr;
  }
  return object;
}

// The end of every image load that shows at the next run.
void Attach(SpriteLayer& layer, LayerObject* object, const GraphicRecord& record) {
  AdvGraphicApply(object, &record, 0xFFFFFFFFu);
  layer.object = object;
  AdvLayerObjectApply(object);
}

// sp_set and sp_set_ex share everything but the position.
struct PlaceAt {
  bool stand;  // a stand position of slot and vertical type, else x, y, z
  int32_t slot, verticalType;
  int32_t x, y, z;
};

int32_t SetImage(ScriptContext* ctx, int32_t layerNumber, const ImageName& name, const PlaceAt& place, uint32_t code) {
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (!place.stand && layer.copyFlag) {
    // The recorded operations belonged to the image handed away.
    for (LayerSlot& slot : layer.slots)
      if (slot.type & ~SlotChildLink) slot = LayerSlot{};
  }
  ReleaseBeforeLoad(layer);
  if (name.empty()) return 1;

  GraphicRecord record{};
  const bool found = AdvGraphicFind(name.text, &record) != 0;
  int32_t width = 0;
  int32_t height = 0;
  ScreenSize(&width, &height);
  const int32_t priority = LayerPriority(ctx, layerNumber, record);
  LayerObject* object = LoadObject(layerNumber, ImageFile(name, found, record).text, width, height, priority);
  if (!object) return 0;

  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  if (place.stand) {
    int32_t x = 0;
    int32_t y = 0;
    float fx = 0;
    float fy = 0;
    AdvStandPosition(object->hSprite, place.slot, place.verticalType, &x, &y, &fx, &fy);
    SetBasePosition(object, WrapAdd(x, record.x), WrapAdd(y, record.y), 0, fx + static_cast<float>(record.x),
                    fy + static_cast<float>(record.y));
  } else {
    int32_t x = place.x;
    int32_t y = place.y;
    int32_t z = place.z;
    if (x == OwnPosition && y == OwnPosition) {
      x = static_cast<int32_t>(info.x);
      y = static_cast<int32_t>(info.y);
      z = 0;
    }
    x = WrapAdd(x, record.x);
    y = WrapAdd(y, record.y);
    SetBasePosition(object, x, y, z, static_cast<float>(x), static_cast<float>(y));
  }
  InitialValues(object, info, record);
  SetName(object, name);
  Attach(layer, object, record);
  if (code) Queue(code, layerNumber);
  return 1;
}

int32_t CmdSpSet(ScriptContext* ctx) {
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t layer = AdvStackPop(ctx);
  const int32_t slot = AdvStackPop(ctx);
  const int32_t verticalType = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_set  %s, %d, %d", name.text, layer, slot);
  if (!AdvLayerNumberCheck(layer)) return 0;
  return SetImage(ctx, layer, name, {true, slot, verticalType, 0, 0, 0}, OpLayerShowSet);
}

int32_t CmdSpSetEx(ScriptContext* ctx) {
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t layer = AdvStackPop(ctx);
  const int32_t x = AdvStackPop(ctx);
  const int32_t y = AdvStackPop(ctx);
  const int32_t z = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_set_ex  %s, %d, %d, %d, %d", name.text, layer, x, y, z);
  if (!AdvLayerNumberCheck(layer)) return 0;
  return SetImage(ctx, layer, name, {false, 0, 0, x, y, z}, OpLayerShowSetEx);
}

int32_t CmdSpCls(ScriptContext* ctx) {
  const int32_t layer = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_cls  %d", layer);
  if (layer == -1) {
    for (SpriteLayer& each : ctx->spriteLayers)
      if (each.object) AdvLayerRelease(&each);
    return 1;
  }
  if (!AdvLayerNumberCheck(layer)) return 0;
  AdvLayerRelease(&ctx->spriteLayers[layer]);
  return 1;
}

int32_t CmdGetFilename(ScriptContext* ctx) {
  const int32_t imageNo = AdvStackPop(ctx);
  const auto registerOperand = static_cast<uint32_t>(AdvStackPop(ctx));
  const int32_t index = AdvImageNoToIndex(static_cast<uint32_t>(imageNo));
  LayerObject* object = AdvLayerObjectAt(index);
  // Only an image number without a pool record is an error; an empty layer
  // (or button) has no name: 0, the register unchanged.
  if (!object) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "not image : get_filename %d", imageNo);
    return 1;
  }
  const uint32_t reference = AdvLayerObjectIsLive(object) ? object->nameReference : 0;
  AdvSetResult(ctx, static_cast<int32_t>(reference));
  if (reference == 0) return 1;
  if (!IsStringRef(registerOperand)) {
    AdvLog(LogKeyError, "get_filename%s", sys::cp932(" : string型以外の型を指定しました。"));
    return 1;
  }
  char name[FileNameSize + 1] = {};
  if (IsStringRef(object->nameReference))
    std::memcpy(name, object->nameText, sizeof(object->nameText));
  else
    AdvGetFileOperand(name, ctx->tables, object->nameReference, 0);
  char* destination = AdvStringRegister(registerOperand & ~StringRefBit);
  std::memcpy(destination, name, sizeof(name));
  return 1;
}

int32_t CmdSpClsEx(ScriptContext* ctx) {
  const int32_t first = AdvStackPop(ctx);
  const int32_t count = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_cls_ex  %d, %d", first, count);
  if (!AdvLayerNumberCheck(first)) return 0;
  const int64_t end = std::min<int64_t>(int64_t{first} + count, LayerCount);
  for (int64_t n = first; n < end; ++n) AdvLayerRelease(&ctx->spriteLayers[n]);
  return 1;
}

int32_t CmdSpClsTransition(ScriptContext* ctx) {
  const int32_t layerNumber = AdvStackPop(ctx);
  const int32_t type = AdvStackPop(ctx);
  const int32_t time = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (!layer.object || layer.transitionState == 1) return 1;
  AdvLog(LogKeyCommand, "sp_cls_transition  %d, %d, %d", layerNumber, type, time);
  if (TransitionsSkipped()) {
    AdvLayerRelease(&layer);
    return 1;
  }
  if (!AdvLayerTransitionHandle(&layer)) {
    AdvLog(LogKeyError, "sprite create transition handle error [cls]");
    return 0;
  }
  AdvLayerTransitionCancel(&layer);
  if (!layer.object) return 1;
  layer.transitionState = 1;
  layer.copyFlag = 1;
  layer.newSprite = nullptr;
  layer.oldSprite = layer.object->hSprite;
  layer.transitionKind = TransitionKind(type);
  layer.transitionTime = time;
  layer.object->hSprite = nullptr;
  Queue(OpLayerClearTransition, layerNumber);
  return 1;
}

int32_t CmdFaceInit(ScriptContext* ctx) {
  const int32_t slot = AdvStackPop(ctx);
  const int32_t layer = AdvStackPop(ctx);
  const int32_t x = AdvStackPop(ctx);
  const int32_t y = AdvStackPop(ctx);
  const int32_t level = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "face_init  %d, %d, %d, %d, %d", slot, layer, x, y, level);
  if (!CheckSlot(slot, WindowLayerSlotCount)) return 0;
  // -1 takes the slot's layer away.
  if (layer != -1 && !AdvLayerNumberCheck(layer)) return 0;
  ctx->layerWindowTable.slots[slot] = {layer, WrapMul(-PriorityLevelStep, level), x, y};
  return 1;
}

int32_t CmdFaceSet(ScriptContext* ctx) {
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t slotNumber = AdvStackPop(ctx);
  const int32_t offsetX = AdvStackPop(ctx);
  const int32_t offsetY = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "face_set  %s, %d, %d, %d", name.text, slotNumber, offsetX, offsetY);
  if (!CheckSlot(slotNumber, WindowLayerSlotCount)) return 0;
  const WindowLayerSlot& slot = ctx->layerWindowTable.slots[slotNumber];
  if (slot.layer == -1) return 1;
  // The table may come from a save file.
  if (!AdvLayerNumberCheck(slot.layer)) return 0;
  const int32_t layerNumber = slot.layer;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  ReleaseBeforeLoad(layer);
  if (name.empty()) return 1;

  GraphicRecord record{};
  const bool found = AdvGraphicFind(name.text, &record) != 0;
  int32_t width = 0;
  int32_t height = 0;
  ScreenSize(&width, &height);
  const int32_t priority = WrapSub(LayerPriority(ctx, layerNumber, record), slot.priorityOffset);
  LayerObject* object = LoadObject(layerNumber, ImageFile(name, found, record).text, width, height, priority);
  if (!object) return 0;

  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  int32_t x = 0;
  int32_t y = 0;
  if (slot.x == -1 || slot.y == -1) {
    x = static_cast<int32_t>(info.x);
    y = static_cast<int32_t>(info.y);
  } else {
    // Centred on x, standing on y.
    x = WrapSub(slot.x, info.width >> 1);
    y = WrapSub(slot.y, info.height);
  }
  x = WrapAdd(x, offsetX);
  y = WrapAdd(y, offsetY);
  SetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  object->persistent.offsetPosition.x = record.x;
  object->persistent.offsetPosition.y = record.y;
  object->persistent.offsetFloatPosition.x = static_cast<float>(record.x);
  object->persistent.offsetFloatPosition.y = static_cast<float>(record.y);
  InitialValues(object, info, record);
  SetName(object, name);
  Attach(layer, object, record);
  Queue(OpLayerShowFace, layerNumber);
  return 1;
}

int32_t CmdFaceCls(ScriptContext* ctx) {
  const int32_t slotNumber = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "face_cls  %d", slotNumber);
  if (!CheckSlot(slotNumber, WindowLayerSlotCount)) return 0;
  const int32_t layer = ctx->layerWindowTable.slots[slotNumber].layer;
  if (!AdvLayerNumberCheck(layer)) return 0;
  AdvLayerClear(&ctx->spriteLayers[layer]);
  return 1;
}

int32_t CmdSpCreate(ScriptContext* ctx) {
  const int32_t layerNumber = AdvStackPop(ctx);
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t x = AdvStackPop(ctx);
  const int32_t y = AdvStackPop(ctx);
  const int32_t width = AdvStackPop(ctx);
  const int32_t height = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_create %d, %s, %d, %d, %d, %d", layerNumber, name.text, x, y, width, height);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (layer.object) AdvLayerRelease(&layer);
  if (name.empty()) return 1;
  const GraphicRecord none{};
  LayerObject* object = LoadObject(layerNumber, name.text, width, height, LayerPriority(ctx, layerNumber, none));
  if (!object) return 0;
  SetName(object, name);
  SetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  layer.object = object;
  QueueSprite(OpSpriteShow, object->hSprite, 1);
  return 1;
}

int32_t CmdSpAnimeClear(ScriptContext* ctx) {
  const int32_t layer = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_anime_clear %d", layer);
  if (!AdvLayerNumberCheck(layer)) return 0;
  LayerObject* object = ctx->spriteLayers[layer].object;
  if (object && object->animeIndex != 0 && AdvAnimeInUse(object->animeIndex)) AdvAnimeRelease(object->animeIndex);
  return 1;
}

// ---- sp_load: a load that may run on the work thread ----

struct LoadJob {
  ImageName name;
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
    SetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
    InitialValues(object, info, job.record);
    if (IsStringRef(job.name.reference)) std::memcpy(object->nameText, job.name.text, sizeof(object->nameText));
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
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t layerNumber = AdvStackPop(ctx);
  const int32_t synchronous = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  if (name.empty()) return 1;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (layer.object) AdvLayerRelease(&layer);
  LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, layerNumber);
  layer.object = object;

  auto* job = new LoadJob{};
  job->name = name;
  job->layer = layerNumber;
  job->synchronous = synchronous;
  job->fastForward = FastForward();
  job->ticket = object->loadTicket;
  const bool found = AdvGraphicFind(name.text, &job->record) != 0;
  job->file = ImageFile(name, found, job->record);
  job->priority = LayerPriority(ctx, layerNumber, job->record);
  ScreenSize(&job->width, &job->height);
  // Marked here, before the job can run, so that a clear of the layer always
  // knows a load is under way.
  layer.flags = LayerFlagAsyncLoad;
  object->loadInFlight = object->loadTicket;
  if (synchronous || !TevAttachWorkProcess(LoadJobRun, reinterpret_cast<intptr_t>(job)))
    LoadJobRun(reinterpret_cast<intptr_t>(job));
  return 1;
}

int32_t CmdSpLoadWait(ScriptContext* ctx) {
  const int32_t layerNumber = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  const SpriteLayer& layer = ctx->spriteLayers[layerNumber];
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
  AdvLog(LogKeyCommand, "sp_load_wait  %d : time %d", layerNumber, static_cast<int32_t>(waited));
  return 1;
}

// ---- Showing, hiding, locking ----

int32_t CmdSpDraw(ScriptContext* ctx) {
  const int32_t layer = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layer)) return 0;
  const LayerObject* object = ctx->spriteLayers[layer].object;
  if (object && object->hSprite) {
    Queue(OpLayerShowDraw, layer);
    AdvLog(LogKeyCommand, "sp_draw  %d", layer);
  } else {
    AdvLog(LogKeyCommand, "sp_draw skip");
  }
  return 1;
}

int32_t LockCommand(ScriptContext* ctx, bool lock) {
  const int32_t layer = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layer)) return 0;
  SpriteLayer& each = ctx->spriteLayers[layer];
  if (!each.object) return 1;
  if (lock)
    each.flags |= LayerFlagLocked;
  else
    each.flags &= ~LayerFlagLocked;
  AdvLog(LogKeyCommand, lock ? "sp_lock %d" : "sp_unlock %d", layer);
  return 1;
}

int32_t CmdSpLock(ScriptContext* ctx) { return LockCommand(ctx, true); }
int32_t CmdSpUnlock(ScriptContext* ctx) { return LockCommand(ctx, false); }

int32_t ViewCommand(ScriptContext* ctx, bool show) {
  const int32_t layer = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layer)) return 0;
  const LayerObject* object = ctx->spriteLayers[layer].object;
  if (!object) return 1;
  QueueSprite(show ? OpSpriteShow : OpSpriteHide, object->hSprite, show ? 1 : 0);
  AdvLog(LogKeyCommand, show ? "sp_show %d" : "sp_hide %d", layer);
  return 1;
}

int32_t CmdSpShow(ScriptContext* ctx) { return ViewCommand(ctx, true); }
int32_t CmdSpHide(ScriptContext* ctx) { return ViewCommand(ctx, false); }

int32_t CmdIsSp(ScriptContext* ctx) {
  const int32_t n = AdvStackPop(ctx);
  if (n >= 0 && n < LayerCount) {
    const int32_t result = ctx->spriteLayers[n].object ? 1 : 0;
    AdvSetResult(ctx, result);
    AdvLog(LogKeyCommand, "[%d]is_sp %d", result, n);
    return 1;
  }
  if (n == -1) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "error paramater is_sp %d", n);
    return 0;
  }
  if (n < -1) {
    AdvSetResult(ctx, 0);
    AdvLayerNumberCheck(n);
    return 0;
  }
  const LayerObject* object = AdvLayerObjectAt(AdvImageNoToIndex(static_cast<uint32_t>(n)));
  const int32_t result = AdvLayerObjectIsLive(object) && object->hSprite ? 1 : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d]is_sp %x", result, static_cast<uint32_t>(n));
  return 1;
}

// ---- Child links ----

int32_t CmdSpSetChild(ScriptContext* ctx) {
  const int32_t parent = AdvStackPop(ctx);
  const int32_t child = AdvStackPop(ctx);
  const int32_t offsetX = AdvStackPop(ctx);
  const int32_t offsetY = AdvStackPop(ctx);
  const int32_t slotNumber = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(parent)) return 0;
  if (child >= LayerCount) {
    AdvLayerNumberCheck(child);
    return 0;
  }
  SpriteLayer& parentLayer = ctx->spriteLayers[parent];
  if (!parentLayer.object) return 1;
  AdvLog(LogKeyCommand, "sp_set_child %d, %d, %d, %d, %d", parent, child, offsetX, offsetY, slotNumber);
  if (!CheckSlot(slotNumber, LayerSlotCount)) return 0;
  LayerSlot& slot = parentLayer.slots[slotNumber];
  if (child < 0) {
    slot.type = 0;
    slot.otherLayer = -1;
    const bool used = std::any_of(std::begin(parentLayer.slots), std::end(parentLayer.slots),
                                  [](const LayerSlot& each) { return each.type != 0; });
    if (!used) parentLayer.flags &= ~LayerFlagSlotsUsed;
    return 1;
  }
  LayerObject* childObject = ctx->spriteLayers[child].object;
  if (!childObject) return 1;
  // The child keeps its look relative to the parent.
  const LayerSums parentSums = AdvLayerObjectSums(*parentLayer.object);
  const LayerSums childSums = AdvLayerObjectSums(*childObject);
  LayerPersistent& c = childObject->persistent;
  c.offsetScale.x = childSums.scale.x * parentSums.scale.x - parentSums.scale.x;
  c.offsetScale.y = childSums.scale.y * parentSums.scale.y - parentSums.scale.y;
  c.offsetRotation = {childSums.rotation.x - parentSums.rotation.x, childSums.rotation.y - parentSums.rotation.y,
                      childSums.rotation.z - parentSums.rotation.z};
  c.offsetFloatRotation = {childSums.floatRotation.x - parentSums.floatRotation.x,
                           childSums.floatRotation.y - parentSums.floatRotation.y,
                           childSums.floatRotation.z - parentSums.floatRotation.z};
  auto channelOffset = [&](int shift) { return static_cast<int16_t>(((childSums.colour >> shift) & 0xFF) - 255); };
  c.offsetColour = {channelOffset(24), channelOffset(16), channelOffset(8), channelOffset(0)};
  c.offsetPosition.x = offsetX;
  c.offsetPosition.y = offsetY;
  c.offsetFloatPosition.x = static_cast<float>(offsetX);
  c.offsetFloatPosition.y = static_cast<float>(offsetY);
  slot.type |= SlotChildLink;
  slot.otherLayer = child;
  parentLayer.flags |= LayerFlagSlotsUsed;
  return 1;
}

// ---- Layer transitions ----

int32_t CmdSpSetTransition(ScriptContext* ctx) {
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t layerNumber = AdvStackPop(ctx);
  const int32_t type = AdvStackPop(ctx);
  const int32_t time = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_set_transition  %s, %d, %d, %d", name.text, layerNumber, type, time);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  // The recorded operations belonged to the image being replaced.
  layer.movieLoop = 0;
  for (LayerSlot& slot : layer.slots) slot.type &= 0xF0000000u;
  if (name.empty()) return 1;
  if (!layer.object) {
    AdvLog(LogKeyError, "sprite transition error : no image [%d]", layerNumber);
    return 0;
  }
  // The current image becomes the old one.
  if (!AdvLayerTransitionHandle(&layer)) {
    AdvLog(LogKeyError, "sprite create transition handle error [%s]", name.text);
    return 0;
  }
  AdvLayerTransitionCancel(&layer);
  LayerObject* object = layer.object;
  if (!object) {
    AdvLog(LogKeyError, "sprite transition error : no image [%d]", layerNumber);
    return 0;
  }
  SpriteRecord* oldSprite = object->hSprite;
  TevRect oldRect{};
  TevSpriteGetRect(oldSprite, &oldRect);
  SpriteInfo oldInfo{};
  TevSpriteGetInfo(oldSprite, &oldInfo);

  // The new image in the same object.
  GraphicRecord record{};
  const bool found = AdvGraphicFind(name.text, &record) != 0;
  int32_t width = 0;
  int32_t height = 0;
  ScreenSize(&width, &height);
  SpriteRecord* newSprite = AdvSpriteLoadThreadSafe(ImageFile(name, found, record).text, width, height,
                                                    WrapAdd(oldInfo.priority, PriorityOfLevel(record.priorityLevel)));
  if (!newSprite) return 0;  // the old image stays in the object
  if (found) object->graphic = record;
  layer.copyFlag = 1;
  layer.oldSprite = oldSprite;
  layer.transitionKind = TransitionKind(type);
  layer.transitionTime = time;
  object->hSprite = newSprite;
  layer.newSprite = newSprite;
  SetName(object, name);
  TevSpriteSetRenderMode(newSprite, oldInfo.renderMode);

  // The new image centred on the old one.
  TevRect newRect{};
  TevSpriteGetRect(newSprite, &newRect);
  if (object->persistent.rectEnabled)
    object->persistent.baseRect = {newRect.left, newRect.top, newRect.right, newRect.bottom};
  const int32_t dx = (newRect.right - oldRect.right) >> 1;
  const int32_t dy = (TevSpriteGetHeight(newSprite) - oldInfo.height) >> 1;
  LayerPersistent& p = object->persistent;
  p.basePosition.x -= dx;
  p.basePosition.y -= dy;
  p.baseFloatPosition.x -= static_cast<float>(dx);
  p.baseFloatPosition.y -= static_cast<float>(dy);

  // Apply, and queue the transition (or, when skipped, the swap).
  AdvLayerObjectApply(object);
  const GraphicRecord own = object->graphic;
  AdvGraphicApply(object, &own, object->animeIndex != 0 ? ~static_cast<uint32_t>(GraphicAnime) : 0xFFFFFFFFu);
  if (!TransitionsSkipped()) {
    layer.transitionState = 2;
    Queue(OpLayerTransition, layerNumber);
  } else {
    QueueSprite(OpSpriteRelease, layer.oldSprite, 0);
    layer.oldSprite = nullptr;
    layer.copyFlag = 0;
    layer.transitionState = 0;
    Queue(OpLayerShowSet, layerNumber);
  }
  return 1;
}

int32_t CmdSpCopyImage(ScriptContext* ctx) {
  const int32_t layerNumber = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_copy_image %d", layerNumber);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (layer.transitionState != 0) AdvLayerTransitionCancel(&layer);
  // An image kept by an earlier copy that no run has used yet belongs to no
  // one else: replaced here, it would stay on screen for good.
  if (layer.oldSprite) {
    AdvLayerOpForgetSprite(layer.oldSprite);
    TevSpriteRelease(TevGetRender(), layer.oldSprite);
    layer.oldSprite = nullptr;
  }
  layer.copyFlag = 1;
  if (layer.object) {
    layer.oldSprite = layer.object->hSprite;
    layer.object->hSprite = nullptr;
  }
  return 1;
}

int32_t CmdSpTransition(ScriptContext* ctx) {
  const int32_t layerNumber = AdvStackPop(ctx);
  const int32_t type = AdvStackPop(ctx);
  const int32_t time = AdvStackPop(ctx);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (!AdvLayerTransitionHandle(&layer)) {
    AdvLog(LogKeyError, "sprite create transition handle error");
    return 0;
  }
  if (!layer.object) return 1;
  layer.newSprite = layer.object->hSprite;
  layer.transitionKind = TransitionKind(type);
  layer.transitionTime = time;
  if (TransitionsSkipped()) {
    if (layer.oldSprite) {
      AdvLayerOpForgetSprite(layer.oldSprite);
      TevSpriteRelease(TevGetRender(), layer.oldSprite);
    }
    layer.oldSprite = nullptr;
    layer.copyFlag = 0;
    layer.transitionState = 0;
    Queue(OpLayerShowSet, layerNumber);
    AdvLog(LogKeyCommand, "[skip]sp_transition %d, %d, %d", layerNumber, type, time);
  } else {
    layer.transitionState = 2;
    Queue(OpLayerTransition, layerNumber);
    AdvLog(LogKeyCommand, "sp_transition %d, %d, %d", layerNumber, type, time);
  }
  return 1;
}

int32_t CmdGetBackbuffer(ScriptContext* ctx) {
  const int32_t layer = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "get_backbuffer %d", layer);
  if (!AdvLayerNumberCheck(layer)) return 0;
  const LayerObject* object = ctx->spriteLayers[layer].object;
  if (!FastForward() && object && object->hSprite) TevSpriteBackBafferCopy(object->hSprite);
  return 1;
}

int32_t CmdSpSetAnime(ScriptContext* ctx) {
  const int32_t layerNumber = AdvStackPop(ctx);
  const ImageName name = FetchName(ctx, AdvStackPop(ctx));
  const int32_t startAtRun = AdvStackPop(ctx);
  AdvLog(LogKeyCommand, "sp_set_anime  %d, %s, %d", layerNumber, name.text, startAtRun);
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  LayerObject* object = ctx->spriteLayers[layerNumber].object;
  if (!object) {
    AdvLog(LogKeyError, "not image : sp_set_anime %d", layerNumber);
    return 1;
  }
  if (object->animeIndex != 0 && AdvAnimeInUse(object->animeIndex)) AdvAnimeRelease(object->animeIndex);
  object->graphic.flags |= GraphicAnime;
  std::memcpy(object->graphic.animeName, name.text, sizeof(object->graphic.animeName));
  const GraphicRecord own = object->graphic;
  AdvGraphicApply(object, &own, GraphicAnime);
  if (startAtRun) {
    PendingLayerOp op{};
    op.code = OpAnimeStart;
    op.params[0] = static_cast<uint32_t>(object->animeIndex);
    AdvLayerOpQueue(&op);
  } else if (object->animeIndex != 0 && AdvAnimeState(object->animeIndex) == AnimeStateWaitingForStart) {
    AdvAnimeStart(object->animeIndex);
  }
  return 1;
}

}  // namespace

bool AdvLayerNumberCheck(int32_t number) {
  if (number >= 0 && number < LayerCount) return true;
  AdvLog(LogKeyError, "graph error : %sno = %d", sys::cp932("範囲外の値を指定しています。"), number);
  return false;
}

int32_t AdvLayerLoad(ScriptContext* ctx, int32_t layer, const char* name, int32_t width, int32_t height) {
  if (!ctx || !name || !AdvLayerNumberCheck(layer)) return 0;
  SpriteLayer& each = ctx->spriteLayers[layer];
  ReleaseBeforeLoad(each);
  const GraphicRecord none{};
  LayerObject* object = LoadObject(layer, name, width, height, LayerPriority(ctx, layer, none));
  if (!object) return 0;
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  const auto x = static_cast<int32_t>(info.x);
  const auto y = static_cast<int32_t>(info.y);
  SetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  InitialValues(object, info, none);
  Attach(each, object, none);
  return 1;
}

void AdvLayerCommandsBind() {
  AdvCommandBind(0x030002, CmdSpSet);
  AdvCommandBind(0x030003, CmdSpSetEx);
  AdvCommandBind(0x030005, CmdSpCls);
  AdvCommandBind(0x030008, CmdGetFilename);
  AdvCommandBind(0x03000b, CmdSpClsEx);
  AdvCommandBind(0x03000d, CmdSpClsTransition);
  AdvCommandBind(0x030013, CmdFaceInit);
  AdvCommandBind(0x030014, CmdFaceSet);
  AdvCommandBind(0x030017, CmdFaceCls);
  AdvCommandBind(0x030020, CmdSpCreate);
  AdvCommandBind(0x030021, CmdSpAnimeClear);
  AdvCommandBind(0x030029, CmdSpLoad);
  AdvCommandBind(0x03002a, CmdSpLoadWait);
  AdvCommandBind(0x03002b, CmdSpDraw);
  AdvCommandBind(0x03002c, CmdSpLock);
  AdvCommandBind(0x03002d, CmdSpUnlock);
  AdvCommandBind(0x03002e, CmdSpShow);
  AdvCommandBind(0x03002f, CmdSpHide);
  AdvCommandBind(0x030030, CmdIsSp);
  AdvCommandBind(0x030031, CmdSpSetChild);
  AdvCommandBind(0x030032, CmdSpSetTransition);
  AdvCommandBind(0x030033, CmdSpCopyImage);
  AdvCommandBind(0x030034, CmdSpTransition);
  AdvCommandBind(0x030036, CmdGetBackbuffer);
  AdvCommandBind(0x030039, CmdSpSetAnime);
}

}  // namespace adv
