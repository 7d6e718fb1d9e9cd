// Per-layer raster effects (see raster_fx.h): the raster block, the four
// commands of group 0x13 and the raster block of the save state.
//
// A layer's fx slot word holds its slot's number (index + 1), not a pointer,
// so that it fits the 32-bit field. The sweep of finished slots also clears
// the word of a layer whose slot it frees, so no layer names a free slot.
#include "presentation/raster_fx.h"

#include <cstring>

#include "TEV.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"

namespace adv {
namespace {

FxRasterBlock g_block{};

constexpr int32_t ParamWords = 3;  // horizontal, vertical, time
constexpr uint32_t ParamBytes = ParamWords * sizeof(int32_t);
constexpr int32_t EndOfBlock = -1;

uint32_t SlotWordOf(const FxRasterSlot* slot) { return static_cast<uint32_t>(slot - g_block.slots) + 1; }

FxRasterSlot* SlotOfWord(uint32_t word) {
  return word >= 1 && word <= FxRasterSlotCount ? &g_block.slots[word - 1] : nullptr;
}

// The layer object an ImageNumber names (a live one), or null; an unknown
// kind is logged by the look-up.
LayerObject* ObjectOfImage(int32_t imageNumber) {
  const int32_t index = AdvImageNoToIndex(static_cast<uint32_t>(imageNumber));
  if (index < 0) return nullptr;
  LayerObject* object = AdvLayerObjectAt(index);
  return object && AdvLayerObjectIsLive(object) ? object : nullptr;
}

// The sprite layer of a kind-0 ImageNumber, or null.
SpriteLayer* LayerOfImage(int32_t imageNumber) {
  ScriptContext* ctx = AdvGetScriptContext();
  const auto number = static_cast<uint32_t>(imageNumber);
  if (!ctx || ((number >> 24) & 0xF) != ImageKindLayer || (number & 0xFFFF) >= LayerCount) return nullptr;
  return &ctx->spriteLayers[number & 0xFFFF];
}

void Unlink(FxRasterSlot* slot) {
  if (slot->prev)
    slot->prev->next = slot->next;
  else if (g_block.head == slot)
    g_block.head = slot->next;
  if (slot->next) slot->next->prev = slot->prev;
  slot->next = nullptr;
  slot->prev = nullptr;
}

// Frees the slot's parameters, unlinks it and zero-fills it; the layer that
// names it forgets it.
void SlotFree(FxRasterSlot* slot) {
  if (SpriteLayer* layer = LayerOfImage(slot->layer); layer && layer->fxSlot == SlotWordOf(slot)) layer->fxSlot = 0;
  if (slot->params) TevMemoryFree(slot->params);
  Unlink(slot);
  std::memset(slot, 0, sizeof(*slot));
}

// Frees the slots whose fade back has ended.
void SweepFinished() {
  for (FxRasterSlot* slot = g_block.head; slot;) {
    FxRasterSlot* next = slot->next;
    if (slot->state == 2) {
      const uint32_t kind = (static_cast<uint32_t>(slot->layer) >> 24) & 0xF;
      if (kind > ImageKindButton) {
        AdvLog(LogKeyError, "fail original image no : 0x%08X", static_cast<uint32_t>(slot->layer));
      } else {
        LayerObject* object = ObjectOfImage(slot->layer);
        SpriteRecord* sprite = object ? object->hSprite : nullptr;
        if (TevSpriteGetFxEffectState(sprite) == 0) SlotFree(slot);
      }
    }
    slot = next;
  }
}

FxRasterSlot* FirstFreeSlot() {
  for (FxRasterSlot& slot : g_block.slots)
    if (slot.state == 0) return &slot;
  return nullptr;
}

// The layer's object, after the range check; null for an empty layer.
// *ok is false (the range line logged) for a number outside 0-127.
SpriteLayer* CheckedLayer(ScriptContext* ctx, int32_t number, bool* ok) {
  *ok = AdvLayerNumberCheck(number);
  return *ok ? &ctx->spriteLayers[number] : nullptr;
}

int32_t CmdFxEffectCls(ScriptContext* ctx) {
  const int32_t number = PopInt(ctx);
  bool ok = false;
  SpriteLayer* layer = CheckedLayer(ctx, number, &ok);
  if (!ok) return 0;
  if (layer->fxSlot != 0) {
    AdvFxSlotRelease(layer->fxSlot);
    layer->fxSlot = 0;
  }
  AdvLog(LogKeyCommand, "fx_effect_cls %d", number);
  return 1;
}

int32_t CmdFxRasterStop(ScriptContext* ctx) {
  const int32_t number = PopInt(ctx);
  const int32_t fadeTime = PopInt(ctx);
  bool ok = false;
  SpriteLayer* layer = CheckedLayer(ctx, number, &ok);
  if (!ok) return 0;
  if (FxRasterSlot* slot = SlotOfWord(layer->fxSlot)) {
    slot->state = 2;
    SpriteRecord* sprite = layer->object ? layer->object->hSprite : nullptr;
    TevSetFxEffect(&sprite, 0, 2, static_cast<uint32_t>(fadeTime), nullptr);
  }
  AdvLog(LogKeyCommand, "fx_raster_stop %d, %d", number, fadeTime);
  return 1;
}

int32_t CmdFxEffectWait(ScriptContext* ctx) {
  if (!g_block.waiting) {
    const int32_t number = PopInt(ctx);
    if (!AdvLayerNumberCheck(number)) return 0;
    g_block.waiting = 1;
    g_block.waitLayer = number;
    AdvLog(LogKeyCommand, "fx_effect_wait %d", number);
  }
  const LayerObject* object = ctx->spriteLayers[g_block.waitLayer].object;
  SpriteRecord* sprite = object ? object->hSprite : nullptr;
  if (object && GetSkipMask() == 0 && TevGetFxEffectState(&sprite, 0) != 0) {
    AdvCommandRewind();
    ctx->code.yield = 1;
    return 1;
  }
  g_block.waiting = 0;
  return 1;
}

int32_t CmdFxRasterStart(ScriptContext* ctx) {
  const int32_t number = PopInt(ctx);
  const int32_t horizontal = PopInt(ctx);
  const int32_t vertical = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  bool ok = false;
  SpriteLayer* layer = CheckedLayer(ctx, number, &ok);
  if (!ok) return 0;
  if (!layer->object) return 1;
  auto* params = static_cast<int32_t*>(TevMemoryAlloc(ParamBytes, 1));
  if (!params) return 0;
  params[0] = horizontal;
  params[1] = vertical;
  params[2] = time;
  SweepFinished();
  FxRasterSlot* slot = FirstFreeSlot();
  if (!slot) {
    TevMemoryFree(params);
    return 1;
  }
  *slot = {number, 1, 0, params, g_block.head, nullptr};
  if (g_block.head) g_block.head->prev = slot;
  g_block.head = slot;
  layer->fxSlot = SlotWordOf(slot);
  // The time is both the rise of the effect and the period of its wave.
  const RasterParams raster{static_cast<uint32_t>(time), static_cast<float>(horizontal) * 0.01f,
                            static_cast<float>(vertical) * 0.01f};
  TevSetFxEffect(&layer->object->hSprite, 0, 1, static_cast<uint32_t>(time), &raster);
  AdvLog(LogKeyCommand, "fx_raster_start %d, %d, %d, %d", number, horizontal, vertical, time);
  return 1;
}

void PutWord(SaveState* save, int32_t word) { AdvSaveBufferWrite(save, &word, sizeof(word)); }

}  // namespace

FxRasterBlock& AdvFxRasterBlock() { return g_block; }

int32_t AdvFxSlotRelease(uint32_t word) {
  FxRasterSlot* slot = SlotOfWord(word);
  if (!slot) return 0;
  // A slot the reset has freed names no sprite any more (the layer's own
  // clear forgets its word).
  if (slot->state == 0) return 1;
  if (LayerObject* object = ObjectOfImage(slot->layer)) TevReleaseFxEffect(&object->hSprite, 0);
  SlotFree(slot);
  return 1;
}

void AdvFxReset() {
  for (FxRasterSlot* slot = g_block.head; slot; slot = slot->next)
    if (slot->params) TevMemoryFree(slot->params);
  g_block = FxRasterBlock{};
}

void AdvFxSave(SaveState* save) {
  for (const FxRasterSlot* slot = g_block.head; slot; slot = slot->next) {
    PutWord(save, slot->state);
    if (slot->state != 1) continue;
    PutWord(save, slot->layer);
    PutWord(save, slot->reserved);
    if (slot->reserved != 0) continue;
    for (int32_t i = 0; i < ParamWords; ++i) PutWord(save, slot->params ? slot->params[i] : 0);
  }
  PutWord(save, EndOfBlock);
}

int32_t AdvFxLoad(SaveState* save) {
  ScriptContext* ctx = AdvGetScriptContext();
  // At most one entry per slot precedes the end word.
  for (int32_t entry = 0; entry <= FxRasterSlotCount; ++entry) {
    int32_t state = 0;
    if (!AdvSaveBufferRead(save, &state, sizeof(state))) return 0;
    if (state == EndOfBlock || entry == FxRasterSlotCount) return 1;
    if (state != 1) continue;
    int32_t layerAndReserved[2] = {};
    if (!AdvSaveBufferRead(save, layerAndReserved, sizeof(layerAndReserved))) return 0;
    if (layerAndReserved[1] != 0) continue;
    int32_t params[ParamWords] = {};
    if (!AdvSaveBufferRead(save, params, sizeof(params))) return 0;
    if (!ctx) continue;
    // fx_raster_start's arguments: time, vertical, horizontal, layer.
    AdvStackPush(ctx, params[2]);
    AdvStackPush(ctx, params[1]);
    AdvStackPush(ctx, params[0]);
    AdvStackPush(ctx, layerAndReserved[0]);
    CmdFxRasterStart(ctx);
  }
  return 1;
}

int32_t AdvFxCheck(SaveState* save) {
  // The writer puts at most one entry per slot before the end word.
  for (int32_t entry = 0; entry <= FxRasterSlotCount; ++entry) {
    int32_t state = 0;
    if (!AdvSaveBufferRead(save, &state, sizeof(state))) return 0;
    if (state == EndOfBlock) return 1;
    if (entry == FxRasterSlotCount) return 0;
    if (state != 1) continue;
    int32_t layerAndReserved[2] = {};
    if (!AdvSaveBufferRead(save, layerAndReserved, sizeof(layerAndReserved))) return 0;
    if (layerAndReserved[1] == 0 && !AdvSaveBufferSkip(save, ParamBytes)) return 0;
  }
  return 0;
}

void AdvRasterFxCommandsBind() {
  AdvCommandBind(Command::fx_effect_cls, CmdFxEffectCls);
  AdvCommandBind(Command::fx_raster_stop, CmdFxRasterStop);
  AdvCommandBind(Command::fx_effect_wait, CmdFxEffectWait);
  AdvCommandBind(Command::fx_raster_start, CmdFxRasterStart);
}

}  // namespace adv
