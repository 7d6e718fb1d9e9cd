// The layer display commands of group 0x03 that put images on layers and take
// them off, the speaker portraits, showing, hiding and locking layers, and the
// copy of the back buffer (see layer_commands.h). Arguments in the order the
// handlers pop them; a script pushes them in the reverse order, so sp_set is
// called as sp_set(vertical type, slot, layer, name).
//
//   sp_set (name, layer, slot, vertical type)   an image at a stand position
//   sp_set_ex (name, layer, x, y, z)            an image at x, y, z
//   sp_create (layer, name, x, y, width, height) an image of a given size
//   sp_cls (layer, -1 all)                      deferred clear
//   sp_cls_ex (first layer, count)              deferred clear of a range
//   face_init (slot, layer, x, y, level)        a speaker-portrait slot
//   face_set (name, slot, offset x, offset y)   a portrait on its slot's layer
//   face_cls (slot)                             immediate clear of the slot's layer
//   sp_draw, sp_show, sp_hide (layer)
//   sp_lock, sp_unlock (layer)
//   get_backbuffer (layer)
#include <algorithm>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "presentation/run_queue.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"

namespace adv {
namespace {

// The position that makes sp_set_ex keep the one stored in the image.
constexpr int32_t OwnPosition = 0xFFFF;

// sp_set and sp_set_ex share everything but the position.
struct PlaceAt {
  // True for sp_set, which places the image by slot and vertical type and ignores x, y and z;
  // false for sp_set_ex, which uses x, y and z and ignores slot and vertical type.
  bool stand;  // a stand position of slot and vertical type, else x, y, z
  int32_t slot, verticalType;
  int32_t x, y, z;
};

// Shared body of sp_set and sp_set_ex. It releases the layer's current image, then loads the named
// file at screen size with the layer's priority. It places the image and gives it initial values,
// a name and a place on the layer. Finally it queues the show operation given by code. It returns
// 0 only when the load fails, and by then the old image is already gone.
int32_t SetImage(ScriptContext* ctx, int32_t layerNumber, const FileNameArg& name, const PlaceAt& place,
                 uint32_t code) {
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  // Only the explicit-position path clears recorded slots on a copied layer. A slot whose type has
  // any bit other than SlotChildLink is reset whole, so only slots that hold nothing but a child
  // link survive.
  if (!place.stand && layer.copyFlag) {
    // The recorded operations belonged to the image handed away.
    for (LayerSlot& slot : layer.slots)
      if (slot.type & ~SlotChildLink) slot = LayerSlot{};
  }
  // The release comes before the empty-name test, so an empty name leaves the layer empty and
  // still reports success.
  LayerReleaseBeforeLoad(layer);
  if (name.empty()) return 1;

  GraphicRecord record{};
  // The record starts zeroed. Its offset and the found flag decide the file name handed to
  // LayerObjectLoad and the priority.
  const bool found = AdvGraphicFind(name.text, &record) != 0;
  int32_t width = 0;
  int32_t height = 0;
  // The object is created at screen size, not at the image's own size.
  LayerScreenSize(&width, &height);
  const int32_t priority = LayerPriority(ctx, layerNumber, record);
  LayerObject* object =
      LayerObjectLoad(layerNumber, LayerImageFile(name, found, record).text, width, height, priority);
  if (!object) return 0;

  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  if (place.stand) {
    int32_t x = 0;
    int32_t y = 0;
    float fx = 0;
    float fy = 0;
    // The stand position comes in both integer and float form, and the record's offset is added to
    // each.
    AdvStandPosition(object->hSprite, place.slot, place.verticalType, &x, &y, &fx, &fy);
    LayerObjectSetBasePosition(object, WrapAdd(x, record.x), WrapAdd(y, record.y), 0,
                               fx + static_cast<float>(record.x), fy + static_cast<float>(record.y));
  } else {
    int32_t x = place.x;
    int32_t y = place.y;
    int32_t z = place.z;
    // Both coordinates must be OwnPosition. For example, sp_set_ex(z 5, y 0xFFFF, x 0xFFFF, layer,
    // name) takes x and y from the sprite and drops z to 0. If only x is 0xFFFF, it is used
    // literally as 65535.
    if (x == OwnPosition && y == OwnPosition) {
      x = static_cast<int32_t>(info.x);
      y = static_cast<int32_t>(info.y);
      z = 0;
    }
    // The record's offset is added whether the position came from the script or from the image.
    x = WrapAdd(x, record.x);
    y = WrapAdd(y, record.y);
    LayerObjectSetBasePosition(object, x, y, z, static_cast<float>(x), static_cast<float>(y));
  }
  LayerObjectInitialValues(object, info, record);
  LayerObjectSetName(object, name);
  LayerObjectAttach(layer, object, record);
  // A zero code queues nothing; both callers pass a nonzero operation.
  if (code) LayerOpQueue(code, layerNumber);
  return 1;
}

// Pops name, layer, slot and vertical type in that order. The log line leaves out the vertical
// type.
int32_t CmdSpSet(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const LayerArg layer = PopLayer(ctx);
  const int32_t slot = PopInt(ctx);
  const int32_t verticalType = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_set  %s, %d, %d", name.text, layer.number, slot);
  // An invalid layer fails before anything on it is touched.
  if (!layer.Check()) return 0;
  return SetImage(ctx, layer.number, name, {true, slot, verticalType, 0, 0, 0}, OpLayerShowSet);
}

int32_t CmdSpSetEx(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const LayerArg layer = PopLayer(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t z = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_set_ex  %s, %d, %d, %d, %d", name.text, layer.number, x, y, z);
  if (!layer.Check()) return 0;
  return SetImage(ctx, layer.number, name, {false, 0, 0, x, y, z}, OpLayerShowSetEx);
}

// Unlike sp_set, this pops the layer before the name. It loads at the script's width and height
// with a zeroed record. It sets no initial values and does not attach the object; the object is
// stored straight into the layer.
int32_t CmdSpCreate(ScriptContext* ctx) {
  const LayerArg layerNumber = PopLayer(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_create %d, %s, %d, %d, %d, %d", layerNumber.number, name.text, x, y, width, height);
  if (!layerNumber.Check()) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber.number];
  // An existing image is released only if the layer has one; an empty name then stops here with
  // the layer cleared.
  if (layer.object) AdvLayerRelease(&layer);
  if (name.empty()) return 1;
  const GraphicRecord none{};
  LayerObject* object =
      LayerObjectLoad(layerNumber.number, name.text, width, height, LayerPriority(ctx, layerNumber.number, none));
  if (!object) return 0;
  LayerObjectSetName(object, name);
  LayerObjectSetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  layer.object = object;
  // The sprite is shown through a sprite operation at once, instead of through a queued layer
  // operation like sp_set.
  SpriteOpQueue(OpSpriteShow, object->hSprite, 1);
  return 1;
}

int32_t CmdSpCls(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  AdvLog(LogKeyCommand, "sp_cls  %d", layer.number);
  // -1 is tested before the range check, so it is accepted here to mean every layer that holds an
  // image.
  if (layer.number == -1) {
    for (SpriteLayer& each : ctx->spriteLayers)
      if (each.object) AdvLayerRelease(&each);
    return 1;
  }
  if (!layer.Check()) return 0;
  // A single layer is released whether or not it holds an image.
  AdvLayerRelease(&ctx->spriteLayers[layer.number]);
  return 1;
}

int32_t CmdSpClsEx(ScriptContext* ctx) {
  const LayerArg first = PopLayer(ctx);
  const int32_t count = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_cls_ex  %d, %d", first.number, count);
  if (!first.Check()) return 0;
  // The sum is formed in 64 bits and clamped to LayerCount, so a large count cannot overflow. A
  // first layer two below LayerCount with count 5 releases two layers. A zero or negative count
  // releases none.
  const int64_t end = std::min<int64_t>(int64_t{first.number} + count, LayerCount);
  for (int64_t n = first.number; n < end; ++n) AdvLayerRelease(&ctx->spriteLayers[n]);
  return 1;
}

// ---- Speaker portraits ----

int32_t CmdFaceInit(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  const LayerArg layer = PopLayer(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t level = PopInt(ctx);
  AdvLog(LogKeyCommand, "face_init  %d, %d, %d, %d, %d", slot, layer.number, x, y, level);
  if (!AdvGraphRangeCheck(slot, WindowLayerSlotCount)) return 0;
  // -1 takes the slot's layer away.
  if (layer.number != -1 && !layer.Check()) return 0;
  // Each portrait slot stores its layer, a priority offset, x and y. Level 2 stores -2 ×
  // PriorityLevelStep; face_set subtracts that offset, which raises the portrait's priority by two
  // steps.
  ctx->layerWindowTable.slots[slot] = {layer.number, WrapMul(-PriorityLevelStep, level), x, y};
  return 1;
}

int32_t CmdFaceSet(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t slotNumber = PopInt(ctx);
  const int32_t offsetX = PopInt(ctx);
  const int32_t offsetY = PopInt(ctx);
  AdvLog(LogKeyCommand, "face_set  %s, %d, %d, %d", name.text, slotNumber, offsetX, offsetY);
  if (!AdvGraphRangeCheck(slotNumber, WindowLayerSlotCount)) return 0;
  const WindowLayerSlot& slot = ctx->layerWindowTable.slots[slotNumber];
  // A slot with no layer assigned is a successful no-op.
  if (slot.layer == -1) return 1;
  // The table may come from a save file.
  if (!AdvLayerNumberCheck(slot.layer)) return 0;
  const int32_t layerNumber = slot.layer;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  // As in SetImage, the old image is released first, so an empty name clears the portrait's layer.
  LayerReleaseBeforeLoad(layer);
  if (name.empty()) return 1;

  GraphicRecord record{};
  const bool found = AdvGraphicFind(name.text, &record) != 0;
  int32_t width = 0;
  int32_t height = 0;
  LayerScreenSize(&width, &height);
  // The slot's offset is subtracted from the layer's normal priority.
  const int32_t priority = WrapSub(LayerPriority(ctx, layerNumber, record), slot.priorityOffset);
  LayerObject* object =
      LayerObjectLoad(layerNumber, LayerImageFile(name, found, record).text, width, height, priority);
  if (!object) return 0;

  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  int32_t x = 0;
  int32_t y = 0;
  // If either coordinate is -1, the image keeps the position stored in its sprite.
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
  LayerObjectSetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  // Unlike SetImage, the record's offset is not added to the base position here but kept
  // separately as the object's offset position.
  object->persistent.offsetPosition.x = record.x;
  object->persistent.offsetPosition.y = record.y;
  object->persistent.offsetFloatPosition.x = static_cast<float>(record.x);
  object->persistent.offsetFloatPosition.y = static_cast<float>(record.y);
  LayerObjectInitialValues(object, info, record);
  LayerObjectSetName(object, name);
  LayerObjectAttach(layer, object, record);
  // A portrait always queues the face show operation.
  LayerOpQueue(OpLayerShowFace, layerNumber);
  return 1;
}

int32_t CmdFaceCls(ScriptContext* ctx) {
  const int32_t slotNumber = PopInt(ctx);
  AdvLog(LogKeyCommand, "face_cls  %d", slotNumber);
  if (!AdvGraphRangeCheck(slotNumber, WindowLayerSlotCount)) return 0;
  const int32_t layer = ctx->layerWindowTable.slots[slotNumber].layer;
  if (!AdvLayerNumberCheck(layer)) return 0;
  // The slot's layer is cleared at once, not deferred like sp_cls.
  AdvLayerClear(&ctx->spriteLayers[layer]);
  return 1;
}

// ---- Showing, hiding, locking ----

int32_t CmdSpDraw(ScriptContext* ctx) {
  // sp_draw queues a draw only for a layer whose image has a sprite; an empty layer is skipped and
  // still returns 1.
  const LayerArg layer = PopLayer(ctx);
  if (!layer.Check()) return 0;
  const LayerObject* object = ctx->spriteLayers[layer.number].object;
  if (object && object->hSprite) {
    LayerOpQueue(OpLayerShowDraw, layer.number);
    AdvLog(LogKeyCommand, "sp_draw  %d", layer.number);
  } else {
    AdvLog(LogKeyCommand, "sp_draw skip");
  }
  return 1;
}

// Shared body of sp_lock and sp_unlock. An empty layer keeps its flags unchanged and nothing is
// logged.
int32_t LockCommand(ScriptContext* ctx, bool lock) {
  const LayerArg layer = PopLayer(ctx);
  if (!layer.Check()) return 0;
  SpriteLayer& each = ctx->spriteLayers[layer.number];
  if (!each.object) return 1;
  if (lock)
    each.flags |= LayerFlagLocked;
  else
    each.flags &= ~LayerFlagLocked;
  AdvLog(LogKeyCommand, lock ? "sp_lock %d" : "sp_unlock %d", layer.number);
  return 1;
}

int32_t CmdSpLock(ScriptContext* ctx) { return LockCommand(ctx, true); }
int32_t CmdSpUnlock(ScriptContext* ctx) { return LockCommand(ctx, false); }

// Shared body of sp_show and sp_hide. It queues a show with 1 or a hide with 0 on the layer's
// sprite; an empty layer is left alone.
int32_t ViewCommand(ScriptContext* ctx, bool show) {
  const LayerArg layer = PopLayer(ctx);
  if (!layer.Check()) return 0;
  const LayerObject* object = ctx->spriteLayers[layer.number].object;
  if (!object) return 1;
  SpriteOpQueue(show ? OpSpriteShow : OpSpriteHide, object->hSprite, show ? 1 : 0);
  AdvLog(LogKeyCommand, show ? "sp_show %d" : "sp_hide %d", layer.number);
  return 1;
}

int32_t CmdSpShow(ScriptContext* ctx) { return ViewCommand(ctx, true); }
int32_t CmdSpHide(ScriptContext* ctx) { return ViewCommand(ctx, false); }

int32_t CmdGetBackbuffer(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  AdvLog(LogKeyCommand, "get_backbuffer %d", layer.number);
  if (!layer.Check()) return 0;
  const LayerObject* object = ctx->spriteLayers[layer.number].object;
  // The back buffer is not copied while fast-forwarding, nor for a layer without a sprite.
  if (!LayerFastForward() && object && object->hSprite) TevSpriteBackBafferCopy(object->hSprite);
  return 1;
}

}  // namespace

// Loads a file by name onto a layer with an explicit size, outside the script commands. It fails
// with 0 for a null context or name, or for a bad layer number. It uses a zeroed record, takes its
// position from the sprite, and sets no name and queues no operation.
int32_t AdvLayerLoad(ScriptContext* ctx, int32_t layer, const char* name, int32_t width, int32_t height) {
  if (!ctx || !name || !AdvLayerNumberCheck(layer)) return 0;
  SpriteLayer& each = ctx->spriteLayers[layer];
  LayerReleaseBeforeLoad(each);
  const GraphicRecord none{};
  LayerObject* object = LayerObjectLoad(layer, name, width, height, LayerPriority(ctx, layer, none));
  if (!object) return 0;
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  const auto x = static_cast<int32_t>(info.x);
  const auto y = static_cast<int32_t>(info.y);
  LayerObjectSetBasePosition(object, x, y, 0, static_cast<float>(x), static_cast<float>(y));
  LayerObjectInitialValues(object, info, none);
  LayerObjectAttach(each, object, none);
  return 1;
}

// Binds every handler of this file to its Command in the group table, sp_create among them.
void AdvLayerDisplayCommandsBind() {
  AdvCommandBind(Command::sp_set, CmdSpSet);
  AdvCommandBind(Command::sp_set_ex, CmdSpSetEx);
  AdvCommandBind(Command::sp_cls, CmdSpCls);
  AdvCommandBind(Command::sp_cls_ex, CmdSpClsEx);
  AdvCommandBind(Command::face_init, CmdFaceInit);
  AdvCommandBind(Command::face_set, CmdFaceSet);
  AdvCommandBind(Command::face_cls, CmdFaceCls);
  AdvCommandBind(Command::sp_create, CmdSpCreate);
  AdvCommandBind(Command::sp_draw, CmdSpDraw);
  AdvCommandBind(Command::sp_lock, CmdSpLock);
  AdvCommandBind(Command::sp_unlock, CmdSpUnlock);
  AdvCommandBind(Command::sp_show, CmdSpShow);
  AdvCommandBind(Command::sp_hide, CmdSpHide);
  AdvCommandBind(Command::get_backbuffer, CmdGetBackbuffer);
}

}  // namespace adv
