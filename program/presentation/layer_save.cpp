// The layer block of the save state (AdvGraphicSave, AdvGraphicLoad).
//
// Layout (little-endian, through the state buffer):
//   WindowLayerTable                          128 bytes
//   for each layer 0-63:
//     u32 name reference, 0 for an empty layer (then nothing else follows)
//     SpriteInfo 368, persistent block 148, GraphicRecord 132
//     u32 animation index, flags, free value
//     u32 shake mode, amplitude, duration, start; u32 movie loop
//     LayerSlot x 8                           640 bytes
//     u32 text count, then per text: i32 x 8, u32 length, the bytes
//     the 32-byte name text when the reference is a string register
//
// Limits of the load: a text longer than 260 bytes is logged and skipped; a
// read past the loaded length ends the block (the layers not yet read stay
// empty). Layer numbers in the window table and in the slots are checked
// where they are used; a saved animation index is never kept, only the
// animation that is really loaded again.
#include <cstring>

#include "TEV.h"
#include "script/save_buffer.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "presentation/anime.h"
#include "presentation/layer_pixel_ops.h"
#include "presentation/sprite_layer.h"

namespace adv {
namespace {

constexpr uint32_t NameTextSize = 32;

// The fields of a text entry before its text, as saved.
struct SavedTextHead {
  int32_t kind;
  int32_t fontType;
  int32_t fontEffect;
  int32_t fontSize;
  uint32_t textColour;
  uint32_t effectColour;
  int32_t x;
  int32_t y;
};
static_assert(sizeof(SavedTextHead) == 32);

struct SavedShake {
  int32_t mode;
  int32_t amplitude;
  int32_t duration;
  uint32_t start;
};
static_assert(sizeof(SavedShake) == 16);

bool IsStringRef(uint32_t reference) { return (reference & 0xF0000000u) == StringRefBit; }

void Write32(SaveState* state, uint32_t value) { AdvSaveBufferWrite(state, &value, sizeof(value)); }

bool Read32(SaveState* state, uint32_t* value) { return AdvSaveBufferRead(state, value, sizeof(*value)) != 0; }

void SaveLayer(SaveState* state, const SpriteLayer& layer) {
  const LayerObject* object = layer.object;
  if (!object || object->nameReference == 0 || layer.transitionState == 1) {
    Write32(state, 0);
    return;
  }
  Write32(state, object->nameReference);
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  AdvSaveBufferWrite(state, &info, sizeof(info));
  AdvSaveBufferWrite(state, &object->persistent, sizeof(object->persistent));
  AdvSaveBufferWrite(state, &object->graphic, sizeof(object->graphic));
  Write32(state, static_cast<uint32_t>(object->animeIndex));
  Write32(state, layer.flags);
  Write32(state, static_cast<uint32_t>(layer.freeValue));
  const SavedShake shake{layer.shakeMode, layer.shakeAmplitude, layer.shakeDuration, layer.shakeStart};
  AdvSaveBufferWrite(state, &shake, sizeof(shake));
  Write32(state, static_cast<uint32_t>(layer.movieLoop));
  AdvSaveBufferWrite(state, layer.slots, sizeof(layer.slots));

  const size_t count = AdvLayerTextCount(&layer);
  Write32(state, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const LayerTextEntry& entry = layer.textList->entries[i];
    const SavedTextHead head{entry.kind,       entry.fontType,     entry.fontEffect, entry.fontSize,
                             entry.textColour, entry.effectColour, entry.x,          entry.y};
    AdvSaveBufferWrite(state, &head, sizeof(head));
    size_t length = strnlen(entry.text, sizeof(entry.text));
    if (length > LayerTextLimit) {
      AdvLog(LogKeyError, "error write layerEx over string count=%d", static_cast<int32_t>(i));
      length = 0;
    }
    Write32(state, static_cast<uint32_t>(length));
    AdvSaveBufferWrite(state, entry.text, static_cast<uint32_t>(length));
  }
  if (IsStringRef(object->nameReference)) AdvSaveBufferWrite(state, object->nameText, NameTextSize);
}

// What a load reads of one layer before the sprite is made.
struct SavedLayer {
  uint32_t nameReference;
  SpriteInfo info;
  int32_t animeIndex;
  char name[NameTextSize + 1];
};

// Reads the text entries of a layer; false when the block ends early.
bool ReadTexts(SaveState* state, SpriteLayer& layer) {
  if (AdvLayerTextCount(&layer) != 0) AdvLog(LogKeyError, "error AdvGraphicLoad: prev VecTagTextPtr");
  uint32_t count = 0;
  if (!Read32(state, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    SavedTextHead head{};
    uint32_t length = 0;
    if (!AdvSaveBufferRead(state, &head, sizeof(head)) || !Read32(state, &length)) return false;
    if (length > LayerTextLimit) {
      AdvLog(LogKeyError, "error layerEx over string count=%d", static_cast<int32_t>(i));
      // The text is skipped, so the entries after it are read in place.
      if (int64_t{state->position} + length > state->loadedLength) {
        state->position = state->loadedLength;
        return false;
      }
      state->position += static_cast<int32_t>(length);
      continue;
    }
    LayerTextEntry entry{};
    entry.kind = head.kind;
    entry.fontType = head.fontType;
    entry.fontEffect = head.fontEffect;
    entry.fontSize = head.fontSize;
    entry.textColour = head.textColour;
    entry.effectColour = head.effectColour;
    entry.x = head.x;
    entry.y = head.y;
    if (!AdvSaveBufferRead(state, entry.text, length)) return false;
    AdvLayerTextAdd(&layer, entry);
  }
  return true;
}

// Draws the layer's texts into its new sprite with each text's own font.
void RedrawTexts(const SpriteLayer& layer) {
  const size_t count = AdvLayerTextCount(&layer);
  if (count == 0) return;
  SpriteRecord* sprite = layer.object ? layer.object->hSprite : nullptr;
  if (!sprite) {
    AdvLog(LogKeyError, "error hSprite or lpImage = nullptr");
    return;
  }
  for (const LayerTextEntry& entry : layer.textList->entries) {
    const int32_t type = TevFontGetType();
    const int32_t effect = TevFontGetEffect();
    const int32_t size = TevFontGetFontSize();
    uint32_t colour = 0;
    uint32_t effectColour = 0;
    TevFontGetColor(&colour, &effectColour);
    TevFontSetType(entry.fontType);
    TevFontSetEffect(entry.fontEffect);
    TevFontSetFontSize(entry.fontSize);
    TevFontSetColor(entry.textColour, entry.effectColour);
    TevSpriteCreateTextEx(sprite, entry.text, entry.x, entry.y, 0xFFFFFFFFu);
    TevFontSetType(type);
    TevFontSetEffect(effect);
    TevFontSetFontSize(size);
    TevFontSetColor(colour, effectColour);
  }
}

// The file a saved layer's image is loaded from, and the graphic record it
// applies: graphic.dat's record of the name when there is one, else the
// saved record when it carries anything.
GraphicFileName ImageFile(const char* name, const GraphicRecord& saved, GraphicRecord* record) {
  if (AdvGraphicFind(name, record)) return AdvGraphicImageFile(name, record);
  if (saved.flags != 0) *record = saved;
  return AdvGraphicImageFile(name, nullptr);
}

// Makes the layer's sprite again and restores what the sprite does not keep;
// false when the image could not be loaded (the layer is then empty).
bool RestoreImage(SpriteLayer* layers, int32_t n, const SavedLayer& saved) {
  SpriteLayer& layer = layers[n];
  LayerObject* object = layer.object;
  GraphicRecord record{};
  const GraphicFileName file = ImageFile(saved.name, object->graphic, &record);

  object->hSprite = AdvSpriteLoadThreadSafe(file.text, saved.info.width, saved.info.height, saved.info.priority);
  if (!object->hSprite) {
    AdvLayerClear(&layer);
    return false;
  }
  TevSpriteSetInfo(object->hSprite, &saved.info);
  object->nameReference = saved.nameReference;

  if (layer.flags & LayerFlagSlotsUsed) {
    for (const LayerSlot& slot : layer.slots) {
      const uint32_t type = slot.type & ~SlotChildLink;
      if (type >= 1 && type <= 13) AdvLayerSlotReplay(layers, n, slot);
    }
  }
  RedrawTexts(layer);
  if ((GetSkipMask() & SkipFastForwardBits) == 0) {
    for (int32_t bit = 1; bit <= 13; ++bit)
      if (layer.flags & (1u << bit)) TevSpriteSetOption(object->hSprite, LayerFilterTable[bit]);
  }
  if ((layer.flags & LayerFlagShaking) && layer.shakeDuration == -1) layer.shakeStart = TevtimeGetTime();
  if (layer.flags & LayerFlagMovie) TevMSpritePlay(object->hSprite, layer.movieLoop);

  // The saved index named a record of the saving run: only an animation
  // loaded again now may be referred to.
  object->animeIndex = 0;
  if (saved.animeIndex != 0) {
    AdvGraphicApply(object, &record, GraphicRenderMode | GraphicAnime);
    if (object->animeIndex != 0 && AdvAnimeState(object->animeIndex) == AnimeStateWaitingForStart)
      AdvAnimeStart(object->animeIndex);
  } else {
    AdvGraphicApply(object, &record, GraphicRenderMode);
  }
  return true;
}

// Passes over one saved layer as LoadLayer reads it; false when the block
// ends inside it.
bool PassLayer(SaveState* state) {
  uint32_t reference = 0;
  if (!Read32(state, &reference)) return false;
  if (reference == 0) return true;
  // Sprite state, persistent block, graphic record, animation index, flags,
  // free value, shake, movie loop and the slots.
  constexpr uint32_t Fixed = sizeof(SpriteInfo) + sizeof(LayerPersistent) + sizeof(GraphicRecord) + 3 * 4 +
                             sizeof(SavedShake) + 4 + sizeof(SpriteLayer::slots);
  uint32_t count = 0;
  if (!AdvSaveBufferSkip(state, Fixed) || !Read32(state, &count)) return false;
  // Every text takes at least its head: the count cannot outrun the block.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    if (!AdvSaveBufferSkip(state, sizeof(SavedTextHead)) || !Read32(state, &length) ||
        !AdvSaveBufferSkip(state, length))
      return false;
  }
  return !IsStringRef(reference) || AdvSaveBufferSkip(state, NameTextSize);
}

// Reads one saved layer; false when the block ends early.
bool LoadLayer(SaveState* state, const ScriptTables& tables, SpriteLayer* layers, int32_t n) {
  SavedLayer saved{};
  if (!Read32(state, &saved.nameReference)) return false;
  if (saved.nameReference == 0) return true;

  SpriteLayer& layer = layers[n];
  if (layer.object) AdvLayerClear(&layer);
  LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, n);
  layer.object = object;
  uint32_t anime = 0;
  uint32_t flags = 0;
  uint32_t freeValue = 0;
  uint32_t movieLoop = 0;
  SavedShake shake{};
  const bool whole = AdvSaveBufferRead(state, &saved.info, sizeof(saved.info)) &&
                     AdvSaveBufferRead(state, &object->persistent, sizeof(object->persistent)) &&
                     AdvSaveBufferRead(state, &object->graphic, sizeof(object->graphic)) && Read32(state, &anime) &&
                     Read32(state, &flags) && Read32(state, &freeValue) &&
                     AdvSaveBufferRead(state, &shake, sizeof(shake)) && Read32(state, &movieLoop) &&
                     AdvSaveBufferRead(state, layer.slots, sizeof(layer.slots)) && ReadTexts(state, layer);
  char nameText[NameTextSize] = {};
  if (!whole || (IsStringRef(saved.nameReference) && !AdvSaveBufferRead(state, nameText, NameTextSize))) {
    AdvLayerClear(&layer);
    return false;
  }
  saved.animeIndex = static_cast<int32_t>(anime);
  layer.flags = flags;
  layer.freeValue = static_cast<int32_t>(freeValue);
  layer.shakeMode = shake.mode;
  layer.shakeAmplitude = shake.amplitude;
  layer.shakeDuration = shake.duration;
  layer.shakeStart = shake.start;
  layer.movieLoop = static_cast<int32_t>(movieLoop);

  if (IsStringRef(saved.nameReference)) {
    std::memcpy(saved.name, nameText, NameTextSize);
    std::memcpy(object->nameText, nameText, NameTextSize);
    object->nameText[NameTextSize - 1] = '\0';
  } else {
    AdvGetFileOperand(saved.name, tables, saved.nameReference, 1);
  }
  RestoreImage(layers, n, saved);
  return true;
}

}  // namespace

void AdvGraphicSave(SaveState* state, const SpriteLayer* layers, const WindowLayerTable& table) {
  AdvSaveBufferWrite(state, &table, sizeof(table));
  for (int32_t n = 0; n < SavedLayerCount; ++n) SaveLayer(state, layers[n]);
}

int32_t AdvGraphicCheck(SaveState* state) {
  if (!AdvSaveBufferSkip(state, sizeof(WindowLayerTable))) return 0;
  for (int32_t n = 0; n < SavedLayerCount; ++n)
    if (!PassLayer(state)) return 0;
  return 1;
}

void AdvGraphicLoad(SaveState* state, const ScriptTables& tables, SpriteLayer* layers, WindowLayerTable* table) {
  if (!AdvSaveBufferRead(state, table, sizeof(*table))) std::memset(table, 0xFF, sizeof(*table));
  for (int32_t n = 0; n < SavedLayerCount; ++n)
    if (!LoadLayer(state, tables, layers, n)) break;
  AdvWindowLayersShow(layers, *table, 0);
}

}  // namespace adv
