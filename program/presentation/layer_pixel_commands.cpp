// The layer pixel, text and memory commands of group 0x03: texts drawn into
// layers, painted rectangles, copies and blends between layers and from
// image files, alpha masks, blurs, alpha and channel copies, single pixels,
// the locked pixel memory, and the target render list.
//
// Operations that a loaded game would lose are recorded in one of the
// destination layer's eight slots (type ORed into the slot's type word,
// layer flag 0x40000) and run once; the load replays them
// (layer_pixel_ops.cpp).
//
// The memory commands name a layer's locked pixels by a token that
// sp_mem_lock hands out: the layer number and a lock count, never an
// address. Every use checks the token against that layer's current lock
// and every byte range against its image (4 bytes a pixel, rows of image
// width pixels).
//
// Interpreter thread under RenderLock.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "presentation/layer_object.h"
#include "presentation/layer_pixel_ops.h"
#include "presentation/run_queue.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "shell/string_helpers.h"
#include "text/message_layout.h"

namespace adv {
namespace {

// The image of a layer or image number (pool record 16 + n for a layer), or null.
SpriteRecord* ImageSprite(int32_t number) {
  const LayerObject* object = AdvLayerObjectAt(AdvImageNoToIndex(static_cast<uint32_t>(number)));
  return AdvLayerObjectIsLive(object) ? object->hSprite : nullptr;
}

// Indexes spriteLayers without a range check, so the caller must already have checked the layer
// number. Null when the layer holds no object; the object's hSprite may itself be null.
SpriteRecord* LayerSprite(const ScriptContext* ctx, int32_t layer) {
  const LayerObject* object = ctx->spriteLayers[layer].object;
  return object ? object->hSprite : nullptr;
}

// ---- Recording ----

// Records an operation into slot of the layer: type ORed in, the other
// word, parameters, and the file name (or cleared).
void RecordSlot(SpriteLayer& layer, int32_t slotNumber, uint32_t type, int32_t other,
                std::initializer_list<std::pair<int, int32_t>> params, const char* name) {
  // slotNumber must already be inside LayerSlotCount (callers check with AdvGraphRangeCheck).
  // Because the type is ORed in, one slot can carry several operation types at once, and
  // parameters left out of params keep whatever an earlier recording stored.
  LayerSlot& slot = layer.slots[slotNumber];
  slot.type |= type;
  slot.otherLayer = other;
  for (const auto& [index, value] : params) slot.params[index] = value;
  // The name is zeroed first and copied up to one byte short of the field, so the stored name
  // always ends in a zero byte; a null name leaves the field all zeros.
  std::memset(slot.fileName, 0, sizeof(slot.fileName));
  if (name) std::memcpy(slot.fileName, name, strnlen(name, sizeof(slot.fileName) - 1));
  // Marks the layer as owning recorded slots, which is what makes a load replay them.
  layer.flags |= LayerFlagSlotsUsed;
}

// ---- Texts ----

LayerTextEntry TextEntry(const char* text, int32_t x, int32_t y) {
  // Takes a snapshot of the current font type, effect, size and colours at the moment of the call,
  // so later font changes don't alter an entry already recorded.
  LayerTextEntry entry{};
  entry.kind = 1;
  entry.fontType = TevFontGetType();
  entry.fontEffect = TevFontGetEffect();
  entry.fontSize = TevFontGetFontSize();
  TevFontGetColor(&entry.textColour, &entry.effectColour);
  entry.x = x;
  entry.y = y;
  std::strncpy(entry.text, text, LayerTextLimit);
  return entry;
}

// Logs the failed text and returns 0, which fails the command.
int32_t TextError(const char* text) {
  AdvLog(LogKeyError, "sp_text create error[%s]", text);
  return 0;
}

// Arguments are popped in the order n, text, x, y, z, all before any check, so the argument stream
// is consumed even when the command fails.
int32_t CmdSpText(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const TextArg<264> textArg = PopText<264>(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t z = PopInt(ctx);
  const char* text = textArg.text();
  AdvLog(LogKeyCommand, "sp_text  %d, %s, %d, %d, %d", n, text, x, y, z);
  const LayerTextEntry entry = TextEntry(text, x, y);
  // The unsigned cast sends both numbers above 127 and negative numbers (-1 becomes 0xFFFFFFFF) to
  // the image pool. There the text is drawn into an existing sprite and nothing is recorded.
  if (static_cast<uint32_t>(n) > 127) {
    SpriteRecord* sprite = ImageSprite(n);
    if (!sprite || !TevSpriteCreateTextEx(sprite, text, x, y, 0xFFFFFFFFu)) return TextError(text);
    return 1;
  }
  // From here n is in 0..127 and names a script layer.
  SpriteLayer& layer = ctx->spriteLayers[n];
  if (layer.object) {
    // During fast forward the drawing is skipped, but the entry is still added, so the layer's
    // text list stays complete for a later load.
    if (!LayerFastForward() && !TevSpriteCreateTextEx(layer.object->hSprite, text, x, y, 0xFFFFFFFFu))
      return TextError(text);
    AdvLayerTextAdd(&layer, entry);
    return 1;
  }
  // With no object on the layer, a new text sprite is created at its own size.
  LayerObject* object = AdvLayerObjectCreate(ObjectKindLayer, n);
  if (!object) return TextError(text);
  const GraphicRecord none{};
  object->hSprite = TevSpriteCreateText(ctx->render, text, LayerPriority(ctx, n, none), 0xFFFFFFFFu);
  if (!object->hSprite) {
    AdvLayerObjectReleaseNow(object);
    return TextError(text);
  }
  // The entry is stored at 0,0 because the new sprite's own origin holds the text. The sprite
  // itself is placed at x,y through the base position below.
  LayerTextEntry placed = entry;
  placed.x = 0;
  placed.y = 0;
  AdvLayerTextAdd(&layer, placed);
  // A load makes a transparent painted sprite of the saved size and draws
  // the entries into it again.
  std::memcpy(object->nameText, "#00000000", sizeof("#00000000"));
  object->nameReference = 0x10000000u;
  LayerObjectSetBasePosition(object, x, y, z, static_cast<float>(x), static_cast<float>(y));
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  LayerObjectInitialValues(object, info, none);
  LayerObjectAttach(layer, object, none);
  // Queues the show operation for layer n after the object is attached.
  LayerOpQueue(OpLayerShowText, n);
  return 1;
}

// All five arguments are popped before the layer check, so they are consumed even when the layer
// number is rejected.
int32_t CmdDrawText(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const TextArg<4100> textArg = PopText<4100>(ctx);
  int32_t x = PopInt(ctx);
  int32_t y = PopInt(ctx);
  const int32_t extra = PopInt(ctx);
  if (!layer.Check()) return 0;
  SpriteRecord* sprite = LayerSprite(ctx, layer.number);
  if (!sprite) return 1;
  TevRect rect{};
  // The sprite's rect is read before drawing and written back after it. Whatever rect AdvTextDraw
  // leaves on the sprite is replaced by the original.
  TevSpriteGetRect(sprite, &rect);
  const MessageWindow& window = ctx->messageWindow;
  // Uses the message window's font size, ruby size and colours, not the current font state that
  // sp_text records. x and y are passed by address, so the log below shows the values AdvTextDraw
  // left in them.
  AdvTextDraw(textArg.text(), sprite, &x, &y, TevSpriteGetWidth(sprite), TevSpriteGetHeight(sprite),
              window.nFontSize, window.nRubySize, ColourPair{window.dwTextColor, window.dwEffectColor}, nullptr);
  TevSpriteSetRect(sprite, &rect);
  AdvLog(LogKeyCommand, "draw_text  %d, %s, %d, %d, %d", layer.number, textArg.text(), x, y, extra);
  return 1;
}

int32_t CmdSpTextGetSize(ScriptContext* ctx) {
  const TextArg<264> text = PopText<264>(ctx);
  int32_t size[2] = {};
  TevFontGetSize(text.text(), size);
  // Packs the height into the high 16 bits and the width into the low 16. For example, width 120
  // and height 24 give 0x00180078.
  const auto result = static_cast<int32_t>((static_cast<uint32_t>(size[1]) << 16) | (size[0] & 0xFFFF));
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "sp_text_get_size  %s, (w=%d [%08X], h=%d [%08X]) / ret=&H%08X", text.text(), size[0],
         size[0], size[1], size[1], result);
  return 1;
}

int32_t CmdSpPaint(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const TextArg<264> colourName = PopText<264>(ctx);
  const int32_t left = PopInt(ctx);
  const int32_t top = PopInt(ctx);
  const int32_t right = PopInt(ctx);
  const int32_t bottom = PopInt(ctx);
  if (!layer.Check()) return 0;
  SpriteLayer& each = ctx->spriteLayers[layer.number];
  SpriteRecord* sprite = LayerSprite(ctx, layer.number);
  if (!sprite) return 1;
  const char* name = colourName.text();
  int32_t digits = 0;
  // The first character of the colour name is skipped and the rest is parsed as hex. An empty name
  // gives colour 0.
  const uint32_t colour = name[0] ? AdvParseHex(name + 1, &digits) : 0;
  const TevRect rect{left, top, right, bottom};
  // A rectangle of all zeros paints the whole sprite, because a null rect is passed.
  const bool whole = left == 0 && top == 0 && right == 0 && bottom == 0;
  TevSpritePaint(sprite, whole ? nullptr : &rect, colour);
  // Painting clears the layer's recorded text entries, so a load does not draw them over the
  // painted area again.
  if (each.textList) each.textList->entries.clear();
  AdvLog(LogKeyCommand, "sp_paint %d, 0x%08X, %d, %d, %d, %d", layer.number, colour, left, top, right, bottom);
  return 1;
}

// ---- Recorded operations ----

// sp_mix_file_to_sprite, sp_bitblt_file and sp_set_mask.
int32_t FileCommand(ScriptContext* ctx, uint32_t type, const char* name) {
  // All nine arguments are popped before any check. The file is read with MarkAccess::No.
  const LayerArg layer = PopLayer(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const FileNameArg file = PopFileName(ctx, MarkAccess::No);
  const int32_t sourceX = PopInt(ctx);
  const int32_t sourceY = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  AdvLog(LogKeyCommand, "%s %d, %d, %d, %d, %d, %d, %d, %d, %d", name, layer.number, x, y, width, height,
         static_cast<int32_t>(file.reference), sourceX, sourceY, slot);
  // A bad layer number or slot sets the result to 0 and fails the command.
  if (!layer.Check() || !AdvGraphRangeCheck(slot, LayerSlotCount)) {
    AdvSetResult(ctx, 0);
    return 0;
  }
  SpriteLayer& target = ctx->spriteLayers[layer.number];
  // An empty file name, or a layer without an object, succeeds with result 1 and records nothing.
  if (file.empty() || !target.object) {
    AdvSetResult(ctx, 1);
    return 1;
  }
  // The slot keeps the file's reference word as its other word, plus a text copy of the name only
  // when the reference is a string reference.
  RecordSlot(target, slot, type, static_cast<int32_t>(file.reference),
             {{0, x}, {1, y}, {2, sourceX}, {3, sourceY}, {4, width}, {5, height}},
             file.IsStringRef() ? file.text : nullptr);
  // Runs the freshly recorded slot once now. The script's result is whatever that run returns.
  const int32_t result = AdvLayerOperationRun(ctx->spriteLayers, layer.number, target.slots[slot], type);
  AdvSetResult(ctx, result);
  return 1;
}

// Type 1 is the file mix, type 3 the file copy and type 4 the mask. These values are the bits ORed
// into the slot's type word.
int32_t CmdSpMixFileToSprite(ScriptContext* ctx) { return FileCommand(ctx, 1, "sp_mix_file_to_sprite"); }
int32_t CmdSpBitbltFile(ScriptContext* ctx) { return FileCommand(ctx, 3, "sp_bitblt_file"); }
int32_t CmdSpSetMask(ScriptContext* ctx) { return FileCommand(ctx, 4, "sp_set_mask"); }

// The range checks of a layer-to-layer command: both numbers and the slot;
// the range line for the first that fails, and the command returns 0.
bool TwoLayersInRange(int32_t layer, int32_t other, int32_t slot) {
  // The checks run in order and stop at the first failure, so only that one logs its range line.
  return AdvLayerNumberCheck(layer) && AdvLayerNumberCheck(other) && AdvGraphRangeCheck(slot, LayerSlotCount);
}

// Both layers hold an object; otherwise the command does nothing.
bool TwoLayersHaveObjects(const ScriptContext* ctx, int32_t layer, int32_t other) {
  return ctx->spriteLayers[layer].object && ctx->spriteLayers[other].object;
}

// Ignores the run's result and always reports success, unlike FileCommand, which passes the run's
// result to the script.
int32_t RunRecorded(ScriptContext* ctx, int32_t layer, int32_t slot, uint32_t type) {
  AdvLayerOperationRun(ctx->spriteLayers, layer, ctx->spriteLayers[layer].slots[slot], type);
  return 1;
}

int32_t CmdSpBitblt(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const int32_t source = PopInt(ctx);
  const int32_t sourceX = PopInt(ctx);
  const int32_t sourceY = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_bitblt %d, %d, %d, %d, %d, %d, %d, %d, %d", layer, x, y, width, height, source, sourceX,
         sourceY, slot);
  // Out-of-range numbers fail the command; a missing object on either layer succeeds without
  // recording.
  if (!TwoLayersInRange(layer, source, slot)) return 0;
  if (!TwoLayersHaveObjects(ctx, layer, source)) return 1;
  // The source layer number goes into the other word; destination x, y, source x, y, width and
  // height go into params 0 to 5.
  RecordSlot(ctx->spriteLayers[layer], slot, 2, source,
             {{0, x}, {1, y}, {2, sourceX}, {3, sourceY}, {4, width}, {5, height}}, nullptr);
  return RunRecorded(ctx, layer, slot, 2);
}

int32_t CmdSpChannelCopy(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const int32_t channel = PopInt(ctx);
  const int32_t source = PopInt(ctx);
  const int32_t sourceX = PopInt(ctx);
  const int32_t sourceY = PopInt(ctx);
  const int32_t sourceChannel = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_channel_copy %d, xywhc(%d, %d, %d, %d, %d), %d, xyc(%d, %d, %d)", layer, x, y, width,
         height, channel, source, sourceX, sourceY, slot);
  if (!TwoLayersInRange(layer, source, slot)) return 0;
  if (!TwoLayersHaveObjects(ctx, layer, source)) return 1;
  // Same layout as sp_bitblt, plus the destination channel in param 6 and the source channel in
  // param 7.
  RecordSlot(ctx->spriteLayers[layer], slot, 6, source,
             {{0, x}, {1, y}, {2, sourceX}, {3, sourceY}, {4, width}, {5, height}, {6, channel}, {7, sourceChannel}},
             nullptr);
  return RunRecorded(ctx, layer, slot, 6);
}

// Pops layer, x, y, width, height and slot before checking any of them.
int32_t DeleteCommand(ScriptContext* ctx, uint32_t type, const char* name) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  AdvLog(LogKeyCommand, "%s %d, xywh(%d, %d, %d, %d), %d", name, layer.number, x, y, width, height, slot);
  if (!layer.Check() || !AdvGraphRangeCheck(slot, LayerSlotCount)) return 0;
  if (!ctx->spriteLayers[layer.number].object) return 1;
  // Keeps the slot's existing other word, and leaves params 2 and 3 as an earlier recording left
  // them; only x, y, width and height are replaced.
  RecordSlot(ctx->spriteLayers[layer.number], slot, type, ctx->spriteLayers[layer.number].slots[slot].otherLayer,
             {{0, x}, {1, y}, {4, width}, {5, height}}, nullptr);
  return RunRecorded(ctx, layer.number, slot, type);
}

// Type 7 and type 9 share this path and differ only in the bit recorded.
int32_t CmdSpDeleteNoAlpha(ScriptContext* ctx) { return DeleteCommand(ctx, 7, "sp_delete_no_alpha"); }
int32_t CmdSpDeleteNoAlpha255(ScriptContext* ctx) { return DeleteCommand(ctx, 9, "sp_delete_no_alpha255"); }

// Pops the target, the other layer, three values and the slot; this command writes no log line.
int32_t CmdSpBoxblur(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const int32_t other = PopInt(ctx);
  const int32_t a = PopInt(ctx);
  const int32_t b = PopInt(ctx);
  const int32_t c = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  if (!TwoLayersInRange(layer, other, slot)) return 0;
  if (!TwoLayersHaveObjects(ctx, layer, other)) return 1;
  // Param 0 holds the target layer's own number, params 1 to 3 the three values, and params 4 and
  // 5 are zeroed.
  RecordSlot(ctx->spriteLayers[layer], slot, 5, other, {{0, layer}, {1, a}, {2, b}, {3, c}, {4, 0}, {5, 0}}, nullptr);
  return RunRecorded(ctx, layer, slot, 5);
}

// sp_gaussianblur (type 10) and sp_alpha_copy (type 12).
int32_t ValueFilter(ScriptContext* ctx, uint32_t type) {
  const int32_t layer = PopInt(ctx);
  const int32_t other = PopInt(ctx);
  const int32_t value = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  if (!TwoLayersInRange(layer, other, slot)) return 0;
  if (!TwoLayersHaveObjects(ctx, layer, other)) return 1;
  // The single value goes into param 1; params 2 to 5 are zeroed, so nothing left from an earlier
  // recording in that slot remains.
  RecordSlot(ctx->spriteLayers[layer], slot, type, other, {{0, layer}, {1, value}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
             nullptr);
  return RunRecorded(ctx, layer, slot, type);
}

int32_t CmdSpGaussianblur(ScriptContext* ctx) { return ValueFilter(ctx, 10); }
int32_t CmdSpAlphaCopy(ScriptContext* ctx) { return ValueFilter(ctx, 12); }

int32_t CmdSpMotionblur(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const int32_t other = PopInt(ctx);
  const int32_t a = PopInt(ctx);
  const int32_t angle = PopInt(ctx);
  const int32_t c = PopInt(ctx);
  const int32_t slot = PopInt(ctx);
  if (!TwoLayersInRange(layer, other, slot)) return 0;
  if (!TwoLayersHaveObjects(ctx, layer, other)) return 1;
  // The angle sits in param 2, between the two other values; type 13.
  RecordSlot(ctx->spriteLayers[layer], slot, 13, other, {{0, layer}, {1, a}, {2, angle}, {3, c}, {4, 0}, {5, 0}},
             nullptr);
  return RunRecorded(ctx, layer, slot, 13);
}

// ---- Pixels ----

int32_t CmdSpDummy(ScriptContext* ctx) {
  // Consumes two integer arguments and does nothing else.
  PopInt(ctx);
  PopInt(ctx);
  return 1;
}

int32_t CmdSpFillAlpha(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const int32_t alpha = PopInt(ctx);
  if (!AdvLayerNumberCheck(n)) return 0;
  // The number is checked as a layer (0..127), then looked up through the image pool.
  SpriteRecord* sprite = ImageSprite(n);
  if (!sprite) return 1;
  int32_t pitch = 0;
  int32_t rows = 0;
  uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
  if (!pixels) return 1;
  // Only the low 8 bits of alpha are used, so 300 becomes 44.
  const uint32_t byte = static_cast<uint32_t>(alpha) & 0xFF;
  // Walks pitch times rows words. This includes any padding past the image width, and each word
  // keeps its low 24 bits while its top byte is set to the alpha. No slot is recorded.
  for (size_t i = 0; i < static_cast<size_t>(pitch) * static_cast<size_t>(rows); ++i)
    pixels[i] = (pixels[i] & 0x00FFFFFFu) | byte << 24;
  TevSpriteUnlock(sprite);
  return 1;
}

int32_t CmdSpGetPixel(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  // The result is set to 0 first, so fast forward and a missing sprite both leave 0.
  AdvSetResult(ctx, 0);
  if (LayerFastForward()) return 1;
  // The number is not range-checked here; any value goes through the image pool lookup.
  SpriteRecord* sprite = ImageSprite(n);
  if (!sprite) {
    AdvLog(LogKeyError, "error, sp_get_pixel  %d, %d, %d", n, x, y);
    return 0;
  }
  AdvSetResult(ctx, static_cast<int32_t>(TevGetPixel(sprite, x, y)));
  AdvLog(LogKeyCommand, "sp_get_pixel  %d, %d, %d", n, x, y);
  return 1;
}

int32_t CmdSpSetPixel(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const auto colour = static_cast<uint32_t>(PopInt(ctx));
  // During fast forward the pixel is not written and the command succeeds.
  if (LayerFastForward()) return 1;
  SpriteRecord* sprite = ImageSprite(n);
  if (!sprite) {
    AdvLog(LogKeyError, "error, sp_set_pixel  %d, %d, %d, (hex)%08X", n, x, y, colour);
    return 0;
  }
  TevSetPixel(sprite, x, y, colour);
  AdvLog(LogKeyCommand, "sp_set_pixel  %d, %d, %d, (hex)%08X", n, x, y, colour);
  return 1;
}

// ---- Locked pixel memory ----

struct MemoryLock {
  // Locked pixel memory record for one layer, indexed by layer number.
  SpriteRecord* sprite = nullptr;  // null while the layer is not locked
  // Token handed out by the last sp_mem_lock on this layer; 0 when there is none.
  uint32_t token = 0;
  int32_t width = 0;  // the image's size in pixels
  int32_t height = 0;
};
// One lock record per layer.
MemoryLock g_locks[LayerCount];
// Running count shared by all layers, so a token from an earlier lock, on any layer, never matches
// a later one until the count wraps.
uint32_t g_lockCount = 0;

// A byte range of a locked layer image: the pixel memory and its pitch when
// layer's lock is the one the token names, the range lies inside the image
// and the image is still the layer's; else null.
uint8_t* LockedBytes(ScriptContext* ctx, int32_t layer, uint32_t token, int64_t offset, int64_t count) {
  // Rejects a layer outside the table, a zero token and negative offsets or counts before the lock
  // is looked at.
  if (layer < 0 || layer >= LayerCount || token == 0 || offset < 0 || count < 0) return nullptr;
  MemoryLock& lock = g_locks[layer];
  // The lock must be live, the token must match, and the layer must still show the sprite that was
  // locked; a layer whose object was replaced fails here.
  if (!lock.sprite || lock.token != token || LayerSprite(ctx, layer) != lock.sprite) return nullptr;
  const int64_t rowBytes = int64_t{lock.width} * 4;
  // A zero count fails. The end of the range is measured in image bytes (width times 4 per row,
  // times height), not in pitch bytes.
  if (count == 0 || offset + count > rowBytes * lock.height) return nullptr;
  int32_t pitch = 0;
  int32_t rows = 0;
  // The sprite is locked again on each access to get the current pixel address and pitch. The
  // pitch and rows are counted in pixels, as in sp_fill_alpha.
  auto* pixels = reinterpret_cast<uint8_t*>(TevSpriteLock(lock.sprite, &pitch, &rows));
  if (!pixels || pitch < lock.width || rows < lock.height) return nullptr;
  // One row at a time: the pitch may be wider than the image.
  const int64_t row = offset / rowBytes;
  const int64_t column = offset % rowBytes;
  // A range that crosses the end of an image row fails. For example, with width 100 (400 bytes a
  // row), offset 398 with count 4 fails, while offset 850 with count 4 gives row 2, column 50, at
  // pixels + 2 * pitch * 4 + 50.
  if (column + count > rowBytes) return nullptr;
  return pixels + row * int64_t{pitch} * 4 + column;
}

int32_t CmdSpMemLock(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const int32_t pointerIndex = PopInt(ctx);
  const int32_t widthIndex = PopInt(ctx);
  // Both temp memory indices are checked first, because they are written before anything else.
  if (pointerIndex < 0 || pointerIndex >= TempMemorySize || widthIndex < 0 || widthIndex >= TempMemorySize) {
    AdvLog(LogKeyError, "sp_mem_lock : TempMemory index %d or %d out of range", pointerIndex, widthIndex);
    return 0;
  }
  // Both outputs are zeroed before the layer check, so every later failure leaves the script with
  // token 0 and width 0.
  ctx->tempMemory[pointerIndex] = 0;
  ctx->tempMemory[widthIndex] = 0;
  if (!AdvLayerNumberCheck(layer)) return 0;
  if (LayerFastForward()) return 1;
  SpriteRecord* sprite = LayerSprite(ctx, layer);
  if (!sprite) return 1;
  int32_t pitch = 0;
  int32_t rows = 0;
  if (!TevSpriteLock(sprite, &pitch, &rows)) return 1;
  SpriteInfo info{};
  TevSpriteGetInfo(sprite, &info);
  MemoryLock& lock = g_locks[layer];
  lock.sprite = sprite;
  // Width and height are clamped to the locked pitch and row count, so LockedBytes can never reach
  // past the locked rows.
  lock.width = std::clamp(info.imageWidth, 0, pitch);
  lock.height = std::clamp(info.imageHeight, 0, rows);
  // The layer in the low 7 bits, a lock count above; never 0.
  g_lockCount = (g_lockCount + 1) & 0xFFFFFF;
  // For example, the third lock taken, on layer 5, gives (3 << 7) | 5 = 389.
  lock.token = (std::max<uint32_t>(g_lockCount, 1) << 7) | static_cast<uint32_t>(layer);
  ctx->tempMemory[pointerIndex] = static_cast<int32_t>(lock.token);
  // The width is handed back in pixels; a row is width times 4 bytes in the offsets the other
  // memory commands take.
  ctx->tempMemory[widthIndex] = lock.width;
  return 1;
}

int32_t CmdSpMemUnlock(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  if (!AdvLayerNumberCheck(layer)) return 0;
  if (LayerFastForward()) return 1;
  SpriteRecord* sprite = LayerSprite(ctx, layer);
  // Unlocks the layer's current sprite, if it has one.
  if (sprite) TevSpriteUnlock(sprite);
  // The record is cleared even without a sprite, so every token for this layer stops matching.
  // During fast forward nothing is cleared.
  g_locks[layer] = {};
  return 1;
}

int32_t CmdSpMemGetByte(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const auto token = static_cast<uint32_t>(PopInt(ctx));
  const int32_t offset = PopInt(ctx);
  // The result stays 0 for any bad token or range. Only a layer number outside 0..127 fails the
  // command.
  AdvSetResult(ctx, 0);
  if (!AdvLayerNumberCheck(layer)) return 0;
  if (const uint8_t* bytes = LockedBytes(ctx, layer, token, offset, 1)) AdvSetResult(ctx, *bytes);
  return 1;
}

int32_t CmdSpMemGetDword(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const auto token = static_cast<uint32_t>(PopInt(ctx));
  const int32_t offset = PopInt(ctx);
  AdvSetResult(ctx, 0);
  if (!AdvLayerNumberCheck(layer)) return 0;
  const uint8_t* bytes = LockedBytes(ctx, layer, token, offset, 4);
  int32_t value = 0;
  // The four bytes are read in native byte order and must lie within one image row.
  if (bytes) std::memcpy(&value, bytes, 4);
  AdvSetResult(ctx, value);
  return 1;
}

int32_t CmdSpMemSetByte(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const auto token = static_cast<uint32_t>(PopInt(ctx));
  const int32_t offset = PopInt(ctx);
  const int32_t value = PopInt(ctx);
  if (!AdvLayerNumberCheck(layer)) return 0;
  // Only the low byte of value is stored.
  if (uint8_t* bytes = LockedBytes(ctx, layer, token, offset, 1)) *bytes = static_cast<uint8_t>(value);
  return 1;
}

int32_t CmdSpMemSetDword(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const auto token = static_cast<uint32_t>(PopInt(ctx));
  const int32_t offset = PopInt(ctx);
  const int32_t value = PopInt(ctx);
  if (!AdvLayerNumberCheck(layer)) return 0;
  // Stores the four bytes of value in native byte order; a range crossing a row end is silently
  // skipped.
  if (uint8_t* bytes = LockedBytes(ctx, layer, token, offset, 4)) std::memcpy(bytes, &value, 4);
  return 1;
}

// The arguments of sp_mem_copy and sp_mem_copy_pixels.
struct MemCopyArgs {
  int32_t layer;
  uint32_t token;
  int32_t offset;
  int32_t sourceLayer;
  uint32_t sourceToken;
  int32_t sourceOffset;
  int32_t count;
};

// Pop order: destination layer, token, offset, then source layer, token, offset, then the count.
MemCopyArgs PopMemCopy(ScriptContext* ctx) {
  MemCopyArgs a{};
  a.layer = PopInt(ctx);
  a.token = static_cast<uint32_t>(PopInt(ctx));
  a.offset = PopInt(ctx);
  a.sourceLayer = PopInt(ctx);
  a.sourceToken = static_cast<uint32_t>(PopInt(ctx));
  a.sourceOffset = PopInt(ctx);
  a.count = PopInt(ctx);
  return a;
}

// Both layer numbers of a copy; the range line for the first outside 0-127.
bool MemCopyLayersInRange(const MemCopyArgs& a) {
  return AdvLayerNumberCheck(a.layer) && AdvLayerNumberCheck(a.sourceLayer);
}

// The byte at offset of a locked image, or null (offset anywhere in the image).
uint8_t* LockedByte(ScriptContext* ctx, int32_t layer, uint32_t token, int64_t offset) {
  // Checks a single byte, so any offset inside the image passes, regardless of row ends.
  return LockedBytes(ctx, layer, token, offset, 1);
}

int32_t CmdSpMemCopy(ScriptContext* ctx) {
  const MemCopyArgs a = PopMemCopy(ctx);
  if (!MemCopyLayersInRange(a)) return 0;
  // A zero or negative count succeeds without touching anything.
  if (a.count <= 0) return 1;
  // Both whole ranges are checked before a byte moves; then byte by byte
  // (the rows of an image need not lie together).
  if (!LockedByte(ctx, a.layer, a.token, int64_t{a.offset} + a.count - 1) ||
      !LockedByte(ctx, a.sourceLayer, a.sourceToken, int64_t{a.sourceOffset} + a.count - 1) ||
      !LockedByte(ctx, a.layer, a.token, a.offset) || !LockedByte(ctx, a.sourceLayer, a.sourceToken, a.sourceOffset))
    return 1;
  // Because every source byte is read into the buffer before any destination byte is written,
  // overlapping ranges in one image come out as a plain copy. Each address is recomputed per byte,
  // so the range may run across rows.
  std::vector<uint8_t> bytes(static_cast<size_t>(a.count));
  for (int32_t i = 0; i < a.count; ++i)
    bytes[size_t(i)] = *LockedByte(ctx, a.sourceLayer, a.sourceToken, int64_t{a.sourceOffset} + i);
  for (int32_t i = 0; i < a.count; ++i) *LockedByte(ctx, a.layer, a.token, int64_t{a.offset} + i) = bytes[size_t(i)];
  return 1;
}

// Each step k copies one byte, from the source offset chosen below to the destination offset plus
// 4 times k.
int32_t CmdSpMemCopyPixels(ScriptContext* ctx) {
  const MemCopyArgs a = PopMemCopy(ctx);
  if (!MemCopyLayersInRange(a)) return 0;
  if (a.count <= 0 || a.offset < 0 || a.sourceOffset < 0) return 1;
  // The source lock record gives the image size; its token is still checked by each LockedByte
  // call.
  const MemoryLock& source = g_locks[a.sourceLayer];
  const int64_t size = int64_t{source.width} * source.height * 4;
  if (!source.sprite || size <= 0) return 1;
  // An offset past the image is taken back by one image size. When the
  // pixels would run past its end, the first (size - s) / 4 come from s on
  // and the rest from the image's start (0, 4, 8, ...): an offset that is
  // not a multiple of 4 wraps before its last partial pixel.
  int64_t s = a.sourceOffset;
  // Only one image size is subtracted. With a size of 400, offset 450 becomes 50, while offset 900
  // stays past the image and fails at its first read.
  if (s > size) s -= size;
  const int64_t count = a.count;
  // For example, with size 400, s = 392 and count 5, 392 + 20 exceeds 400, so before = 2. The
  // reads are then at 392, 396, 0, 4 and 8. With s equal to size, before is 0 and every read
  // starts from 0.
  const int64_t before = s + 4 * count > size ? std::max<int64_t>(0, (size - s) / 4) : count;
  // The whole destination range first.
  if (!LockedByte(ctx, a.layer, a.token, a.offset) ||
      !LockedByte(ctx, a.layer, a.token, int64_t{a.offset} + 4 * (count - 1)))
    return 1;
  for (int64_t k = 0; k < count; ++k) {
    // A count longer than the image wraps again rather than leave it.
    const int64_t at = k < before ? s + 4 * k : (4 * (k - before)) % size;
    const uint8_t* from = LockedByte(ctx, a.sourceLayer, a.sourceToken, at);
    uint8_t* to = LockedByte(ctx, a.layer, a.token, int64_t{a.offset} + 4 * k);
    // A failed read or write ends the command with success, leaving the bytes already copied in
    // place.
    if (!from || !to) return 1;
    *to = *from;
  }
  return 1;
}

// ---- Target render list ----

int32_t CmdSpTargetRenderClear(ScriptContext*) {
  // Empties the list of sprites the target render list will draw.
  TevTargetRenderListClear();
  return 1;
}

int32_t CmdSpTargetRenderAdd(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  // The number is looked up through the image pool, so layer and image numbers both work. A dead
  // object or a missing sprite fails the command.
  LayerObject* object = AdvLayerObjectAt(AdvImageNoToIndex(static_cast<uint32_t>(n)));
  if (!AdvLayerObjectIsLive(object) || !object->hSprite) return 0;
  // The sprite is passed as an integer handle.
  TevTargetRenderListAdd(reinterpret_cast<intptr_t>(object->hSprite));
  AdvLayerObjectApply(object);
  return 1;
}

// Fails the command when the list draw reports failure.
int32_t CmdSpTargetRenderDraw(ScriptContext*) { return TevTargetRenderListDraw() ? 1 : 0; }

}  // namespace

// Binds each command of this file to its handler.
void AdvLayerPixelCommandsBind() {
  AdvCommandBind(Command::sp_text, CmdSpText);
  AdvCommandBind(Command::sp_mix_file_to_sprite, CmdSpMixFileToSprite);
  AdvCommandBind(Command::sp_bitblt, CmdSpBitblt);
  AdvCommandBind(Command::sp_paint, CmdSpPaint);
  AdvCommandBind(Command::sp_set_mask, CmdSpSetMask);
  AdvCommandBind(Command::sp_bitblt_file, CmdSpBitbltFile);
  AdvCommandBind(Command::draw_text, CmdDrawText);
  AdvCommandBind(Command::sp_dummy, CmdSpDummy);
  AdvCommandBind(Command::sp_fill_alpha, CmdSpFillAlpha);
  AdvCommandBind(Command::sp_boxblur, CmdSpBoxblur);
  AdvCommandBind(Command::sp_get_pixel, CmdSpGetPixel);
  AdvCommandBind(Command::sp_set_pixel, CmdSpSetPixel);
  AdvCommandBind(Command::sp_text_get_size, CmdSpTextGetSize);
  AdvCommandBind(Command::sp_channel_copy, CmdSpChannelCopy);
  AdvCommandBind(Command::sp_delete_no_alpha, CmdSpDeleteNoAlpha);
  AdvCommandBind(Command::sp_delete_no_alpha255, CmdSpDeleteNoAlpha255);
  AdvCommandBind(Command::sp_gaussianblur, CmdSpGaussianblur);
  AdvCommandBind(Command::sp_alpha_copy, CmdSpAlphaCopy);
  AdvCommandBind(Command::sp_mem_get_byte, CmdSpMemGetByte);
  AdvCommandBind(Command::sp_mem_get_dword, CmdSpMemGetDword);
  AdvCommandBind(Command::sp_mem_set_byte, CmdSpMemSetByte);
  AdvCommandBind(Command::sp_mem_set_dword, CmdSpMemSetDword);
  AdvCommandBind(Command::sp_mem_copy, CmdSpMemCopy);
  AdvCommandBind(Command::sp_mem_lock, CmdSpMemLock);
  AdvCommandBind(Command::sp_mem_unlock, CmdSpMemUnlock);
  AdvCommandBind(Command::sp_target_render_clear, CmdSpTargetRenderClear);
  AdvCommandBind(Command::sp_target_render_add, CmdSpTargetRenderAdd);
  AdvCommandBind(Command::sp_target_render_draw, CmdSpTargetRenderDraw);
  AdvCommandBind(Command::sp_mem_copy_pixels, CmdSpMemCopyPixels);
  AdvCommandBind(Command::sp_motionblur, CmdSpMotionblur);
}

}  // namespace adv
