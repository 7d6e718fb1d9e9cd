// Shared steps of the layer commands (see layer_command_support.h).
#include "presentation/layer_command_support.h"

#include <cstring>

#include "TEV.h"
#include "presentation/run_queue.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"

namespace adv {
namespace {

// The priority of layer 0 at base priority 0; higher layers draw on top.
constexpr int32_t LayerPriorityOrigin = 4999;

}  // namespace

// True only for the fast-forward bits of the skip mask, not for every skip.
bool LayerFastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

// Unlike LayerFastForward, any nonzero skip bit is enough.
bool LayerTransitionsSkipped() { return GetSkipMask() != 0 || !TevEffectEnableIs(); }

int32_t LayerTransitionKind(int32_t type) { return type == 1 ? 1 : 0; }

void LayerScreenSize(int32_t* width, int32_t* height) {
  TevSystemParameters params{};
  TevGetSystemParameters(&params);
  *width = params.virtualWidth;
  *height = params.virtualHeight;
}

void LayerOpQueue(uint32_t code, int32_t layer) {
  PendingLayerOp op = AdvLayerOp(code, layer);
  AdvLayerOpQueue(&op);
}

void SpriteOpQueue(uint32_t code, SpriteRecord* sprite, uint32_t visible) {
  PendingLayerOp op = AdvLayerOpSprite(code, sprite, visible);
  AdvLayerOpQueue(&op);
}

// A copied layer's object no longer owns its image, so it is freed at once and the layer emptied;
// otherwise the release is queued and the object stays until the run.
void LayerReleaseBeforeLoad(SpriteLayer& layer) {
  if (layer.copyFlag) {
    AdvLayerObjectReleaseNow(layer.object);
    layer.object = nullptr;
  } else if (layer.object) {
    AdvLayerRelease(&layer);
  }
}

// Each step uses WrapAdd, so overflow wraps instead of trapping; e.g. base 10 on layer 3 gives 10
// + 4996 = 5006, plus the level's share.
int32_t LayerPriority(const ScriptContext* ctx, int32_t layer, const GraphicRecord& record) {
  return WrapAdd(WrapAdd(ctx->layerPriorityValue, LayerPriorityOrigin - layer), PriorityOfLevel(record.priorityLevel));
}

// Without a match the record is not passed, so the name alone picks the file.
GraphicFileName LayerImageFile(const FileNameArg& name, bool found, const GraphicRecord& record) {
  return AdvGraphicImageFile(name.text, found ? &record : nullptr);
}

void LayerObjectSetName(LayerObject* object, const FileNameArg& name) {
  object->nameReference = name.reference;
  // Only string-register names keep their text; other names are found again through the reference.
  if (name.IsStringRef()) std::memcpy(object->nameText, name.text, sizeof(object->nameText));
}

void LayerObjectInitialValues(LayerObject* object, const SpriteInfo& info, const GraphicRecord& record) {
  LayerPersistent& p = object->persistent;
  p.baseRotation = {static_cast<int32_t>(info.rotateX), static_cast<int32_t>(info.rotateY),
                    static_cast<int32_t>(info.rotateZ)};
  p.baseFloatRotation = {info.rotateX, info.rotateY, info.rotateZ};
  if (record.flags & GraphicScale) {
    // A scalePercent of 150 gives 1.5 on both axes.
    const float scale = static_cast<float>(record.scalePercent) / 100.0f;
    p.baseScale = {scale, scale};
  } else {
    p.baseScale = {info.scaleX, info.scaleY};
  }
  p.baseColour = (record.flags & GraphicColour) ? record.colour : info.color;
}

void LayerObjectSetBasePosition(LayerObject* object, int32_t x, int32_t y, int32_t z, float fx, float fy) {
  // The float z is taken from the integer z, so both positions share one depth.
  object->persistent.basePosition = {x, y, z};
  object->persistent.baseFloatPosition = {fx, fy, static_cast<float>(z)};
}

LayerObject* LayerObjectLoad(int32_t layerNumber, const char* file, int32_t width, int32_t height, int32_t priority) {
  LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, layerNumber);
  if (!object) return nullptr;
  object->hSprite = AdvSpriteLoadThreadSafe(file, width, height, priority);
  if (!object->hSprite) {
    // Releasing the object here keeps a failed load from leaving an imageless object behind.
    AdvLayerObjectReleaseNow(object);
    return nullptr;
  }
  return object;
}

void LayerObjectAttach(SpriteLayer& layer, LayerObject* object, const GraphicRecord& record) {
  // All bits of the record are applied before the layer takes the object, then the sums reach the
  // sprite.
  AdvGraphicApply(object, &record, 0xFFFFFFFFu);
  layer.object = object;
  AdvLayerObjectApply(object);
}

}  // namespace adv
