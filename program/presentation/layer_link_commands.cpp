// The layer commands of group 0x03 that tie something to a layer's image
// (see layer_commands.h): child layers that follow a parent, and `.ani`
// animations.
//
//   sp_set_child (parent, child, offset x, offset y, slot)   link (child < 0: unlink)
//   sp_set_anime (layer, name, start at run)
//   sp_anime_clear (layer)
#include <algorithm>
#include <cstring>

#include "presentation/anime.h"
#include "presentation/layer_commands.h"
#include "presentation/layer_object.h"
#include "presentation/run_queue.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"

namespace adv {
namespace {

// All five operands are popped before any check. The command returns 0 for a bad parent number, a
// child of 128 or more, or a slot outside its range. It returns 1 in every other case, including
// when the parent or the child has no object.
int32_t CmdSpSetChild(ScriptContext* ctx) {
  const LayerArg parent = PopLayer(ctx);
  const int32_t child = PopInt(ctx);
  const int32_t offsetX = PopInt(ctx);
  const int32_t offsetY = PopInt(ctx);
  const int32_t slotNumber = PopInt(ctx);
  if (!parent.Check()) return 0;
  // A negative child passes this check on purpose: it means unlink, which is handled once the slot
  // is known. A child of 128 or more gets the range message from AdvLayerNumberCheck.
  if (child >= LayerCount) {
    AdvLayerNumberCheck(child);
    return 0;
  }
  SpriteLayer& parentLayer = ctx->spriteLayers[parent.number];
  if (!parentLayer.object) return 1;
  AdvLog(LogKeyCommand, "sp_set_child %d, %d, %d, %d, %d", parent.number, child, offsetX, offsetY, slotNumber);
  if (!AdvGraphRangeCheck(slotNumber, LayerSlotCount)) return 0;
  LayerSlot& slot = parentLayer.slots[slotNumber];
  // Unlinking zeroes the slot's whole type, not only the child-link bit. LayerFlagSlotsUsed is
  // dropped only when no slot of the parent keeps any type.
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
  // The offset is chosen so that, once AdvLayerChildCompose makes the parent's scale the child's
  // base, base plus offset equals child times parent. For example, child 0.5 and parent 2.0 give
  // an offset of 0.5 × 2 − 2 = −1.0, and 2.0 + (−1.0) = 1.0.
  c.offsetScale.x = childSums.scale.x * parentSums.scale.x - parentSums.scale.x;
  c.offsetScale.y = childSums.scale.y * parentSums.scale.y - parentSums.scale.y;
  // Rotations and float rotations are plain differences, so the parent's sum plus the offset gives
  // back the child's present rotation.
  c.offsetRotation = {childSums.rotation.x - parentSums.rotation.x, childSums.rotation.y - parentSums.rotation.y,
                      childSums.rotation.z - parentSums.rotation.z};
  c.offsetFloatRotation = {childSums.floatRotation.x - parentSums.floatRotation.x,
                           childSums.floatRotation.y - parentSums.floatRotation.y,
                           childSums.floatRotation.z - parentSums.floatRotation.z};
  // Each colour offset is the child's channel byte minus 255. For example, child alpha 0x80 gives
  // 128 − 255 = −127. Added to the parent's colour as base, Channel then clamps the result to
  // 0-255.
  auto channelOffset = [&](int shift) { return static_cast<int16_t>(((childSums.colour >> shift) & 0xFF) - 255); };
  c.offsetColour = {channelOffset(24), channelOffset(16), channelOffset(8), channelOffset(0)};
  // The position offsets are the script's operands, not the present distance between the layers.
  // The same values go into the integer and the float offsets.
  c.offsetPosition.x = offsetX;
  c.offsetPosition.y = offsetY;
  c.offsetFloatPosition.x = static_cast<float>(offsetX);
  c.offsetFloatPosition.y = static_cast<float>(offsetY);
  // The OR keeps any other type bits the slot already has.
  slot.type |= SlotChildLink;
  slot.otherLayer = child;
  parentLayer.flags |= LayerFlagSlotsUsed;
  return 1;
}

int32_t CmdSpSetAnime(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t startAtRun = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_set_anime  %d, %s, %d", layer.number, name.text, startAtRun);
  if (!layer.Check()) return 0;
  LayerObject* object = ctx->spriteLayers[layer.number].object;
  if (!object) {
    AdvLog(LogKeyError, "not image : sp_set_anime %d", layer.number);
    return 1;
  }
  // Any previous animation is released before the name is replaced.
  if (object->animeIndex != 0 && AdvAnimeInUse(object->animeIndex)) AdvAnimeRelease(object->animeIndex);
  object->graphic.flags |= GraphicAnime;
  std::memcpy(object->graphic.animeName, name.text, sizeof(object->graphic.animeName));
  // A copy is applied because AdvGraphicApply stores the record into object->graphic, which would
  // otherwise be both its source and its destination. The mask limits the apply to the animation
  // property.
  const GraphicRecord own = object->graphic;
  AdvGraphicApply(object, &own, GraphicAnime);
  // A nonzero operand queues the start for the next run. Otherwise, an animation that is waiting
  // for its start is started at once.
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

// Only the animation is released; the GraphicAnime flag and the stored name stay in the object's
// record. A layer without an object still returns 1.
int32_t CmdSpAnimeClear(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  AdvLog(LogKeyCommand, "sp_anime_clear %d", layer.number);
  if (!layer.Check()) return 0;
  LayerObject* object = ctx->spriteLayers[layer.number].object;
  if (object && object->animeIndex != 0 && AdvAnimeInUse(object->animeIndex)) AdvAnimeRelease(object->animeIndex);
  return 1;
}

}  // namespace

void AdvLayerLinkCommandsBind() {
  AdvCommandBind(Command::sp_set_child, CmdSpSetChild);
  AdvCommandBind(Command::sp_set_anime, CmdSpSetAnime);
  AdvCommandBind(Command::sp_anime_clear, CmdSpAnimeClear);
}

}  // namespace adv
