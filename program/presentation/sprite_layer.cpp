// Sprite layers: clearing and releasing, transitions, the stand-position
// grid and the per-frame layer step (see sprite_layer.h). The layer block of
// the save state is in layer_save.cpp.
#include "presentation/sprite_layer.h"

#include <cstring>

#include "shell/program_values.h"
#include "script/render_lock.h"
#include "script/script_log.h"
#include "presentation/raster_fx.h"
#include "presentation/run_queue.h"
#include "sys/clock.h"

namespace adv {
namespace {

// How long a release waits for an asynchronous load of its layer.
constexpr uint32_t AsyncLoadWaitMs = 3000;

// Grid sizes: 21 positions at twentieths of the screen width, or 9 at eighths
// with " -GRPOS".
constexpr int32_t WideGridLast = 20;
constexpr int32_t NarrowGridEnd = 10;

void ScreenSize(int32_t* width, int32_t* height) {
  TevSystemParameters params{};
  TevGetSystemParameters(&params);
  *width = params.virtualWidth;
  *height = params.virtualHeight;
}

bool ValidLayer(int32_t layer) { return layer >= 0 && layer < LayerCount; }

// Ends a shake on the layer and on every layer it links.
void ShakeEnd(SpriteLayer* layers, SpriteLayer& layer) {
  auto stop = [](SpriteLayer& target) {
    target.flags &= ~LayerFlagShaking;
    target.shakeMode = 0;
    target.shakeAmplitude = 0;
    target.shakeDuration = 0;
    target.shakeStart = 0;
  };
  stop(layer);
  for (const LayerSlot& slot : layer.slots)
    if (slot.type != 0 && ValidLayer(slot.otherLayer)) stop(layers[slot.otherLayer]);
}

// A fresh shake offset within the amplitude, centred on 0. An amplitude
// below 1 (stored only by a damaged save) moves nothing.
int32_t ShakeOffset(int32_t amplitude) {
  if (amplitude < 1) amplitude = 1;
  return TevRandomEx() % amplitude - amplitude / 2;
}

void ShakeStep(SpriteLayer* layers, SpriteLayer& layer) {
  const uint32_t now = TevtimeGetTime();
  if (layer.shakeDuration != -1 && now - layer.shakeStart >= static_cast<uint32_t>(layer.shakeDuration)) {
    ShakeEnd(layers, layer);
    return;
  }
  int32_t dx = 0;
  int32_t dy = 0;
  if (layer.shakeMode == 1 || layer.shakeMode == 2) dx = ShakeOffset(layer.shakeAmplitude);
  if (layer.shakeMode == 0 || layer.shakeMode == 2) dy = ShakeOffset(layer.shakeAmplitude);
  layer.object->frame.shakeX += dx;
  layer.object->frame.shakeY += dy;
  for (const LayerSlot& slot : layer.slots) {
    if (!(slot.type & SlotChildLink) || !ValidLayer(slot.otherLayer)) continue;
    LayerObject* linked = layers[slot.otherLayer].object;
    if (!linked) continue;
    linked->frame.shakeX += dx;
    linked->frame.shakeY += dy;
  }
}

// A transition the engine reports finished is cancelled; a layer that was
// being cleared by it is cleared now.
void TransitionStep(SpriteLayer& layer) {
  if (!layer.transitionHandle || TevSpriteGetTransitionState(layer.transitionHandle) != 2) return;
  if (layer.oldSprite) AdvLayerOpForgetSprite(layer.oldSprite);
  TevSpriteCancelTransition(layer.transitionHandle);
  const int32_t state = layer.transitionState;
  layer.transitionState = 0;
  if (state == 1) {
    // The engine has released the image already.
    if (layer.object) layer.object->hSprite = nullptr;
    AdvLayerClear(&layer);
  }
}

// The old image a layer keeps for a transition that has not started yet:
// nothing else refers to it, so a clear must release it (once the run has
// started the transition, the engine owns it and releases it at the end).
SpriteRecord* OwnedOldSprite(const SpriteLayer& layer) {
  if (!layer.oldSprite) return nullptr;
  if (layer.transitionHandle && TevSpriteGetTransitionState(layer.transitionHandle) != 0) return nullptr;
  return layer.oldSprite;
}

// The end of both clears: the transition handle (cancelling a started one
// releases its old image), the texts, and an all-zero record.
void ReleaseTransitionAndTexts(SpriteLayer& layer) {
  if (layer.transitionHandle) TevSpriteReleaseTransitionHandle(layer.transitionHandle);
  delete layer.textList;
  std::memset(static_cast<void*>(&layer), 0, sizeof(layer));
}

}  // namespace

void AdvLayerTextAdd(SpriteLayer* layer, const LayerTextEntry& entry) {
  if (!layer->textList) layer->textList = new LayerTextList;
  layer->textList->entries.push_back(entry);
}

size_t AdvLayerTextCount(const SpriteLayer* layer) { return layer->textList ? layer->textList->entries.size() : 0; }

int32_t AdvLayerNumber(const ScriptContext* ctx, const SpriteLayer* layer) {
  if (!ctx || layer < ctx->spriteLayers || layer >= ctx->spriteLayers + LayerCount) return -1;
  return static_cast<int32_t>(layer - ctx->spriteLayers);
}

void AdvLayerInitAll(SpriteLayer* layers) {
  for (int32_t n = 0; n < LayerCount; ++n) AdvLayerClear(&layers[n]);
  // The window-layer table follows the layers in ScriptContext.
  ScriptContext* ctx = AdvGetScriptContext();
  if (ctx && layers == ctx->spriteLayers) std::memset(&ctx->layerWindowTable, 0xFF, sizeof(ctx->layerWindowTable));
}

void AdvLayerClear(SpriteLayer* layer) {
  if (!layer) return;
  if (layer->fxSlot != 0) AdvFxSlotRelease(layer->fxSlot);
  SpriteRecord* kept = OwnedOldSprite(*layer);
  // A running cross-fade draws the object's sprite: it ends (and lets go of
  // it) before the sprite is released.
  if (layer->transitionHandle) {
    TevSpriteReleaseTransitionHandle(layer->transitionHandle);
    layer->transitionHandle = nullptr;
  }
  AdvLayerObjectReleaseNow(layer->object);
  if (kept) {
    AdvLayerOpForgetSprite(kept);
    TevSpriteRelease(TevGetRender(), kept);
  }
  ReleaseTransitionAndTexts(*layer);
}

int32_t AdvLayerRelease(SpriteLayer* layer) {
  if (!layer) return 1;
  // Only the layer's own load still on its way is waited for, never a load
  // that has ended (its image may have been handed to a transition since) nor
  // a flag read back from a save file.
  if (AdvLayerObjectLoadInFlight(layer->object)) {
    const uint32_t start = sys::timeMs();
    while (AdvLayerObjectLoadInFlight(layer->object) && sys::timeMs() - start < AsyncLoadWaitMs) {
      const RenderLockOutside outside;
      sys::sleepMs(1);
    }
  }
  // The sprite still on screen is the old one of a clearing transition.
  if (layer->transitionState == 1 && layer->object) {
    layer->object->hSprite = layer->oldSprite;
    layer->oldSprite = nullptr;
  }
  if (layer->fxSlot != 0) AdvFxSlotRelease(layer->fxSlot);
  AdvLayerObjectRelease(layer->object);
  if (SpriteRecord* kept = OwnedOldSprite(*layer)) {
    PendingLayerOp op = AdvLayerOpSprite(OpSpriteRelease, kept, 0);
    AdvLayerOpQueue(&op);
  }
  ReleaseTransitionAndTexts(*layer);
  return 1;
}

int32_t AdvLayerTransitionCancel(SpriteLayer* layer) {
  if (!layer || layer->transitionState == 0) return 1;
  if (layer->oldSprite) AdvLayerOpForgetSprite(layer->oldSprite);
  if (!TevSpriteCancelTransition(layer->transitionHandle)) return 0;
  const int32_t state = layer->transitionState;
  layer->transitionState = 0;
  if (state == 1) {
    // The engine has released the image already.
    if (layer->object) layer->object->hSprite = nullptr;
    AdvLayerClear(layer);
  }
  return 1;
}

TransitionHandle* AdvLayerTransitionHandle(SpriteLayer* layer) {
  if (!layer->transitionHandle) layer->transitionHandle = TevSpriteCreateTransitionHandle();
  return layer->transitionHandle;
}

void AdvWindowLayersShow(SpriteLayer* layers, const WindowLayerTable& table, int32_t show) {
  for (const WindowLayerSlot& slot : table.slots) {
    if (!ValidLayer(slot.layer)) continue;
    SpriteLayer& layer = layers[slot.layer];
    if (!layer.object) continue;
    if (layer.transitionState != 0) TevSpriteViewCtrl(layer.oldSprite, show);
    TevSpriteViewCtrl(layer.object->hSprite, show);
  }
}

void AdvStandPosition(SpriteRecord* sprite, int32_t slot, int32_t verticalType, int32_t* x, int32_t* y, float* floatX,
                      float* floatY) {
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  ScreenSize(&screenWidth, &screenHeight);
  SpriteInfo info{};
  TevSpriteGetInfo(sprite, &info);
  const int32_t w = info.width;
  const int32_t h = info.height;
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  const auto fScreenWidth = static_cast<float>(screenWidth);
  const auto fScreenHeight = static_cast<float>(screenHeight);

  int32_t px = 0;
  float fx = 0;
  if (AdvProgramValues().graphicPositionFlag) {
    if (slot < 0) {
      px = -w;
      fx = -fw;
    } else if (slot > WideGridLast) {
      px = screenWidth;
      fx = fScreenWidth;
    } else {
      px = slot * (screenWidth / 20) - (w >> 1);
      fx = static_cast<float>(slot) * (fScreenWidth / 20.0f) - fw / 2.0f;
    }
  } else {
    if (slot <= 0) {
      px = -w;
      fx = -fw;
    } else if (slot >= NarrowGridEnd) {
      px = screenWidth;
      fx = fScreenWidth;
    } else {
      px = (slot - 1) * (screenWidth / 8) - (w >> 1);
      fx = static_cast<float>(slot - 1) * (fScreenWidth / 8.0f) - fw / 2.0f;
    }
  }
  // Types other than 1 and 2 stand the image on the top edge.
  int32_t py = 0;
  float fy = 0;
  if (verticalType == 1) {
    py = screenHeight - (h >> 1);
    fy = fScreenHeight - fh / 2.0f;
  } else if (verticalType == 2) {
    py = screenHeight - h;
    fy = fScreenHeight - fh;
  }
  if (x) *x = px;
  if (y) *y = py;
  if (floatX) *floatX = fx;
  if (floatY) *floatY = fy;
}

void AdvLayerUpdate(SpriteLayer* layers) {
  for (int32_t n = 0; n < LayerCount; ++n) {
    SpriteLayer& layer = layers[n];
    if (!layer.object) continue;
    if (layer.flags & LayerFlagShaking) ShakeStep(layers, layer);
    TransitionStep(layer);
  }
  for (int32_t n = 0; n < SavedLayerCount; ++n) {
    SpriteLayer& parent = layers[n];
    if (!parent.object || !(parent.flags & LayerFlagSlotsUsed)) continue;
    for (const LayerSlot& slot : parent.slots) {
      if (!(slot.type & SlotChildLink) || !ValidLayer(slot.otherLayer) || slot.otherLayer == n) continue;
      LayerObject* child = layers[slot.otherLayer].object;
      if (child) AdvLayerChildCompose(child, parent.object);
    }
  }
}

}  // namespace adv
