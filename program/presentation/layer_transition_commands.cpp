// The per-layer transitions of group 0x03 (see layer_commands.h):
//
//   sp_cls_transition (layer, type, time)       clear through a transition
//   sp_set_transition (name, layer, type, time) replace through a transition
//   sp_copy_image (layer)                       keep the image for a transition
//   sp_transition (layer, type, time)           blend the kept image into the new one
//
// A layer's copy flag, old and new sprites and transition state form a small
// state machine: these commands set them and queue the transition, the run
// starts it (or, when transitions are skipped, shows the new image at once),
// the layer step ends it.
#include <cstdio>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "presentation/run_queue.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"

namespace adv {
namespace {

// What a command's own steps return to let the shared frame go on; any other
// value ends the command with that result.
constexpr int32_t Proceed = -1;

// The arguments every layer transition takes.
struct TransitionArgs {
  LayerArg layer;
  int32_t type;
  int32_t time;
};

TransitionArgs PopTransitionArgs(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t type = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  return {layer, type, time};
}

// How a layer transition ends.
enum class TransitionEnd {
  Clear,            // the image fades out at the run (skips were handled before)
  ReleaseOldAtRun,  // when skipped, the old image is released by the run
  ReleaseOldNow,    // when skipped, the old image is released at once; logged
};

// The frame the three transition commands share: the layer checked; the
// command's steps before the handle; the layer's transition handle, got or
// made (failure logs "sprite create transition handle error" and the
// command's words, and gives 0); the command's steps with the handle; the
// kind and time stored; then the transition queued for the run, or, when
// transitions are skipped, the new image shown at the run without one.
template <typename BeforeHandle, typename WithHandle>
int32_t LayerTransition(ScriptContext* ctx, const TransitionArgs& args, const char* handleError, TransitionEnd end,
                        BeforeHandle beforeHandle, WithHandle withHandle) {
  if (!args.layer.Check()) return 0;
  const int32_t layerNumber = args.layer.number;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber];
  if (const int32_t result = beforeHandle(layer); result != Proceed) return result;
  if (!AdvLayerTransitionHandle(&layer)) {
    AdvLog(LogKeyError, "sprite create transition handle error%s", handleError);
    return 0;
  }
  if (const int32_t result = withHandle(layer); result != Proceed) return result;
  layer.transitionKind = LayerTransitionKind(args.type);
  layer.transitionTime = args.time;

  if (end == TransitionEnd::Clear) {
    layer.transitionState = 1;
    LayerOpQueue(OpLayerClearTransition, layerNumber);
    return 1;
  }
  const bool skipped = LayerTransitionsSkipped();
  if (!skipped) {
    layer.transitionState = 2;
    LayerOpQueue(OpLayerTransition, layerNumber);
  } else {
    if (end == TransitionEnd::ReleaseOldAtRun) {
      SpriteOpQueue(OpSpriteRelease, layer.oldSprite, 0);
    } else if (layer.oldSprite) {
      AdvLayerOpForgetSprite(layer.oldSprite);
      TevSpriteRelease(TevGetRender(), layer.oldSprite);
    }
    layer.oldSprite = nullptr;
    layer.copyFlag = 0;
    layer.transitionState = 0;
    LayerOpQueue(OpLayerShowSet, layerNumber);
  }
  if (end == TransitionEnd::ReleaseOldNow)
    AdvLog(LogKeyCommand, "%ssp_transition %d, %d, %d", skipped ? "[skip]" : "", layerNumber, args.type, args.time);
  return 1;
}

int32_t CmdSpClsTransition(ScriptContext* ctx) {
  const TransitionArgs args = PopTransitionArgs(ctx);
  return LayerTransition(
      ctx, args, " [cls]", TransitionEnd::Clear,
      [&](SpriteLayer& layer) {
        if (!layer.object || layer.transitionState == 1) return 1;
        AdvLog(LogKeyCommand, "sp_cls_transition  %d, %d, %d", args.layer.number, args.type, args.time);
        if (LayerTransitionsSkipped()) {
          AdvLayerRelease(&layer);
          return 1;
        }
        return Proceed;
      },
      [](SpriteLayer& layer) {
        AdvLayerTransitionCancel(&layer);
        if (!layer.object) return 1;
        layer.copyFlag = 1;
        layer.newSprite = nullptr;
        layer.oldSprite = layer.object->hSprite;
        layer.object->hSprite = nullptr;
        return Proceed;
      });
}

int32_t CmdSpSetTransition(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const TransitionArgs args = PopTransitionArgs(ctx);
  const int32_t layerNumber = args.layer.number;
  AdvLog(LogKeyCommand, "sp_set_transition  %s, %d, %d, %d", name.text, layerNumber, args.type, args.time);
  char handleError[FileNameSize + 4];
  std::snprintf(handleError, sizeof(handleError), " [%s]", name.text);
  return LayerTransition(
      ctx, args, handleError, TransitionEnd::ReleaseOldAtRun,
      [&](SpriteLayer& layer) {
        // The recorded operations belonged to the image being replaced.
        layer.movieLoop = 0;
        for (LayerSlot& slot : layer.slots) slot.type &= 0xF0000000u;
        if (name.empty()) return 1;
        if (!layer.object) {
          AdvLog(LogKeyError, "sprite transition error : no image [%d]", layerNumber);
          return 0;
        }
        return Proceed;
      },
      [&](SpriteLayer& layer) {
        // The current image becomes the old one.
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
        LayerScreenSize(&width, &height);
        SpriteRecord* newSprite =
            AdvSpriteLoadThreadSafe(LayerImageFile(name, found, record).text, width, height,
                                    WrapAdd(oldInfo.priority, PriorityOfLevel(record.priorityLevel)));
        if (!newSprite) return 0;  // the old image stays in the object
        if (found) object->graphic = record;
        layer.copyFlag = 1;
        layer.oldSprite = oldSprite;
        object->hSprite = newSprite;
        layer.newSprite = newSprite;
        LayerObjectSetName(object, name);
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

        AdvLayerObjectApply(object);
        const GraphicRecord own = object->graphic;
        AdvGraphicApply(object, &own, object->animeIndex != 0 ? ~static_cast<uint32_t>(GraphicAnime) : 0xFFFFFFFFu);
        return Proceed;
      });
}

int32_t CmdSpCopyImage(ScriptContext* ctx) {
  const LayerArg layerNumber = PopLayer(ctx);
  AdvLog(LogKeyCommand, "sp_copy_image %d", layerNumber.number);
  if (!layerNumber.Check()) return 0;
  SpriteLayer& layer = ctx->spriteLayers[layerNumber.number];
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
  const TransitionArgs args = PopTransitionArgs(ctx);
  return LayerTransition(
      ctx, args, "", TransitionEnd::ReleaseOldNow, [](SpriteLayer&) { return Proceed; },
      [](SpriteLayer& layer) {
        if (!layer.object) return 1;
        layer.newSprite = layer.object->hSprite;
        return Proceed;
      });
}

}  // namespace

void AdvLayerTransitionCommandsBind() {
  AdvCommandBind(Command::sp_cls_transition, CmdSpClsTransition);
  AdvCommandBind(Command::sp_set_transition, CmdSpSetTransition);
  AdvCommandBind(Command::sp_copy_image, CmdSpCopyImage);
  AdvCommandBind(Command::sp_transition, CmdSpTransition);
}

}  // namespace adv
