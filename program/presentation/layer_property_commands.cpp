// The layer property commands of group 0x03 (see layer_commands.h): setters
// and getters of an image's position, rotation, scale, colour, source
// rectangle, render mode, centre, filters, shake, aspect positioning, the
// layer's free value, the base draw priority, and the engine sprite fields
// reached through SpriteInfo.
//
// Most commands name any image (a layer, a system object or a button image)
// by its ImageNumber; those that take a layer check it against 0-127 first.
// Setters change the base or offset values of the layer object; the change
// reaches the sprite at the end of the frame (AdvLayerObjectApplyAll),
// without a run. A number without a pool record makes a setter do nothing
// and a getter give -1.
//
// Interpreter thread under RenderLock.
#include <cmath>
#include <iterator>

#include "TEV.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_commands.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// set_priority moves the base priority in steps of one graphic level; it may
// not pass the front of the layers' priority range.
constexpr int64_t PriorityFront = 5000;
// Image numbers from here on are logged in hexadecimal (system objects and
// button images).
constexpr uint32_t FirstHexImageNo = 4096;
// The aspect position types of the engine's conversion (0 none).
constexpr int32_t LastAspectType = 4;
// sp_get_rect writes four words from its index.
constexpr int32_t RectWords = 4;

// The pool record of an image number, or null (AdvImageNoToIndex logs an
// unknown kind or a number beyond its kind's range).
LayerObject* ImageObject(int32_t imageNo) { return AdvLayerObjectAt(AdvImageNoToIndex(static_cast<uint32_t>(imageNo))); }

// The pool record of a layer number taken as an image (16 + n), whether or
// not the layer has an image; null after the range message.
LayerObject* LayerImageObject(const LayerArg& layer) {
  return layer.Check() ? AdvLayerObjectAt(LayerObjectBase + layer.number) : nullptr;
}

// The layer's object after the range check; null for an empty layer.
LayerObject* LayerObjectOf(ScriptContext* ctx, int32_t layer) { return ctx->spriteLayers[layer].object; }

// Writes a value into TempMemory at index; -1 writes nothing, and an index
// outside TempMemory is refused with a log line.
void TempMemoryWrite(ScriptContext* ctx, const char* command, int32_t index, int32_t value) {
  if (index == -1) return;
  if (index < 0 || index >= TempMemorySize) {
    AdvLog(LogKeyError, "%s : TempMemory index %d is outside 0-%d; nothing written", command, index,
           TempMemorySize - 1);
    return;
  }
  ctx->tempMemory[index] = value;
}

// trunc((scale + 0.005) x 100): the 0.005 keeps 1.0 from reading as 99 after
// float rounding.
int32_t ScalePercent(float scale) {
  const double percent = std::trunc((static_cast<double>(scale) + 0.005) * 100.0);
  if (!(percent == percent)) return 0;
  return static_cast<int32_t>(std::fmax(std::fmin(percent, 2147483647.0), -2147483648.0));
}

void SetBaseScale(LayerObject* object, float x, float y) {
  object->persistent.baseScale = {x, y};
  object->persistent.offsetScale = {0.0f, 0.0f};
}

// Reads, changes and writes back the SpriteInfo of a layer's sprite (the
// fields only the engine sprite keeps). 0 after the range message; an empty
// layer changes nothing.
template <typename Change>
int32_t ChangeSpriteInfo(const LayerArg& layer, Change change) {
  LayerObject* object = LayerImageObject(layer);
  if (!object) return 0;
  SpriteInfo info{};
  if (!object->hSprite || !TevSpriteGetInfo(object->hSprite, &info)) return 1;
  change(info);
  TevSpriteSetInfo(object->hSprite, &info);
  return 1;
}

// ---- Position ----

int32_t CmdSpSetPos(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t slot = PopInt(ctx);
  if (!layer.Check()) return 0;
  AdvLog(LogKeyCommand, "sp_set_pos %d, %d", layer.number, slot);
  LayerObject* object = LayerObjectOf(ctx, layer.number);
  if (!object) return 1;
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  // Standing on the bottom edge; z and the offsets stay.
  AdvStandPosition(object->hSprite, slot, 2, &x, &y, &fx, &fy);
  LayerPersistent& p = object->persistent;
  p.basePosition.x = x;
  p.basePosition.y = y;
  p.baseFloatPosition.x = fx;
  p.baseFloatPosition.y = fy;
  return 1;
}

int32_t CmdSpSetPosEx(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t z = PopInt(ctx);
  if (!layer.Check()) return 0;
  AdvLog(LogKeyCommand, "sp_set_pos_ex %d, %d, %d, %d", layer.number, x, y, z);
  if (LayerObject* object = LayerObjectOf(ctx, layer.number))
    LayerObjectSetBasePosition(object, x, y, z, static_cast<float>(x), static_cast<float>(y));
  return 1;
}

int32_t CmdSpSetPosMove(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t dx = PopInt(ctx);
  const int32_t dy = PopInt(ctx);
  const int32_t dz = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_set_pos_move  %d, %d, %d, %d", imageNo, dx, dy, dz);
  LayerObject* object = ImageObject(imageNo);
  if (!object) return 1;
  LayerPersistent& p = object->persistent;
  p.basePosition = {WrapAdd(p.basePosition.x, dx), WrapAdd(p.basePosition.y, dy), WrapAdd(p.basePosition.z, dz)};
  p.baseFloatPosition.x += static_cast<float>(dx);
  p.baseFloatPosition.y += static_cast<float>(dy);
  p.baseFloatPosition.z += static_cast<float>(dz);
  return 1;
}

int32_t CmdSpSetOffset(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  LayerObject* object = ImageObject(imageNo);
  if (!object) return 0;
  LayerPersistent& p = object->persistent;
  p.offsetPosition.x = x;
  p.offsetPosition.y = y;
  p.offsetFloatPosition.x = static_cast<float>(x);
  p.offsetFloatPosition.y = static_cast<float>(y);
  return 1;
}

// sp_get_pos: the position sums without the shake, each into its TempMemory
// word (-1 skips one).
int32_t CmdSpGetPos(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t xIndex = PopInt(ctx);
  const int32_t yIndex = PopInt(ctx);
  const int32_t zIndex = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) return 1;
  const Vec3i position = AdvLayerObjectPosition(*object);
  TempMemoryWrite(ctx, "sp_get_pos", xIndex, position.x);
  TempMemoryWrite(ctx, "sp_get_pos", yIndex, position.y);
  TempMemoryWrite(ctx, "sp_get_pos", zIndex, position.z);
  return 1;
}

// ---- Rotation, scale, centre ----

int32_t CmdSpSetRotate(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t z = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_set_rotate  %d, %d, %d, %d", imageNo, x, y, z);
  LayerObject* object = ImageObject(imageNo);
  if (!object) return 1;
  LayerPersistent& p = object->persistent;
  p.baseRotation = {x, y, z};
  p.baseFloatRotation = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  p.offsetRotation = {0, 0, 0};
  p.offsetFloatRotation = {0.0f, 0.0f, 0.0f};
  return 1;
}

int32_t CmdSpGetRotate(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t axis = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "not image : sp_get_rotate %d", imageNo);
    return 1;
  }
  const LayerPersistent& p = object->persistent;
  static constexpr const char* Lines[3] = {"sp_get_rotate [x] %d, %d", "sp_get_rotate [y] %d, %d",
                                           "sp_get_rotate [z] %d, %d"};
  int32_t value = 0;
  switch (axis) {
    case 0: value = WrapAdd(p.baseRotation.x, p.offsetRotation.x); break;
    case 1: value = WrapAdd(p.baseRotation.y, p.offsetRotation.y); break;
    case 2: value = WrapAdd(p.baseRotation.z, p.offsetRotation.z); break;
    default:
      AdvSetResult(ctx, 0);
      AdvLog(LogKeyError, "sp_get_rotate : axis %d is none of 0 (x), 1 (y) and 2 (z)", axis);
      return 0;
  }
  AdvSetResult(ctx, value);
  AdvLog(LogKeyCommand, Lines[axis], imageNo, value);
  return 1;
}

int32_t CmdSpSetScale(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t percent = PopInt(ctx);
  AdvLog(LogKeyCommand, "sp_set_scale  %d, %d", imageNo, percent);
  if (LayerObject* object = ImageObject(imageNo)) {
    const float scale = static_cast<float>(percent / 100.0);
    SetBaseScale(object, scale, scale);
  }
  return 1;
}

int32_t CmdSpSetScaleXy(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t xPercent = PopInt(ctx);
  const int32_t yPercent = PopInt(ctx);
  LayerObject* object = LayerImageObject(layer);
  if (!object) return 0;
  AdvLog(LogKeyCommand, "sp_set_scale_xy  %d, %d", layer.number, xPercent);
  SetBaseScale(object, static_cast<float>(xPercent / 100.0), static_cast<float>(yPercent / 100.0));
  return 1;
}

// sp_get_scale, sp_get_scale_x and sp_get_scale_y: the scale sum of an axis
// in percent.
template <bool AxisY>
int32_t GetScale(ScriptContext* ctx, const char* command) {
  const int32_t imageNo = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "not image : %s %d", command, imageNo);
    return 1;
  }
  const Scale2 scale = AdvLayerObjectSums(*object).scale;
  AdvSetResult(ctx, ScalePercent(AxisY ? scale.y : scale.x));
  return 1;
}

int32_t CmdSpGetScale(ScriptContext* ctx) { return GetScale<false>(ctx, "sp_get_scale"); }
int32_t CmdSpGetScaleX(ScriptContext* ctx) { return GetScale<false>(ctx, "sp_get_scale_x"); }
int32_t CmdSpGetScaleY(ScriptContext* ctx) { return GetScale<true>(ctx, "sp_get_scale_y"); }

int32_t CmdSpSetCenter(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  LayerObject* object = LayerImageObject(layer);
  if (!object) return 0;
  AdvLog(LogKeyCommand, "sp_set_center  %d, %d, %d", layer.number, x, y);
  TevSpriteSetCenterOffset(object->hSprite, x, y);
  return 1;
}

// ---- Colour and alpha ----

int32_t CmdSpSetAlpha(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t alpha = PopInt(ctx);
  if (static_cast<uint32_t>(imageNo) >= FirstHexImageNo)
    AdvLog(LogKeyCommand, "sp_set_alpha  0x%x, %d", static_cast<uint32_t>(imageNo), alpha);
  else
    AdvLog(LogKeyCommand, "sp_set_alpha  %d, %d", imageNo, alpha);
  LayerObject* object = ImageObject(imageNo);
  if (!object) return 1;
  LayerPersistent& p = object->persistent;
  p.baseColour = (p.baseColour & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) & 0xFF) << 24;
  p.offsetColour.alpha = 0;
  return 1;
}

int32_t CmdSpGetAlpha(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "not image : sp_get_alpha %d", imageNo);
    return 1;
  }
  const auto alpha = static_cast<int32_t>(object->persistent.baseColour >> 24);
  AdvSetResult(ctx, alpha);
  AdvLog(LogKeyCommand, "sp_get_alpha %d, %d", imageNo, alpha);
  return 1;
}

int32_t CmdSpSetColor(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const auto colour = static_cast<uint32_t>(PopInt(ctx));
  AdvLog(LogKeyCommand, "sp_set_color  %d, 0x%08X", imageNo, colour);
  LayerObject* object = ImageObject(imageNo);
  if (!object) return 1;
  // The alpha kept; alpha bits in the colour are added to it.
  LayerPersistent& p = object->persistent;
  p.baseColour = colour | (p.baseColour & 0xFF000000u);
  p.offsetColour.alpha = 0;
  return 1;
}

int32_t CmdSpGetColor(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "not image : sp_get_color %d", imageNo);
    return 1;
  }
  const uint32_t colour = object->persistent.baseColour & 0x00FFFFFFu;
  AdvSetResult(ctx, static_cast<int32_t>(colour));
  AdvLog(LogKeyCommand, "[0x%08X]sp_get_color %d", colour, imageNo);
  return 1;
}

// ---- Source rectangle, render mode, size, visibility ----

int32_t CmdSpSetRect(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t left = PopInt(ctx);
  const int32_t top = PopInt(ctx);
  const int32_t right = PopInt(ctx);
  const int32_t bottom = PopInt(ctx);
  if (!layer.Check()) return 0;
  AdvLog(LogKeyCommand, "sp_set_rect  %d, %d, %d, %d, %d", layer.number, left, top, right, bottom);
  if (LayerObject* object = LayerObjectOf(ctx, layer.number)) {
    object->persistent.rectEnabled = 1;
    object->persistent.baseRect = {left, top, right, bottom};
  }
  return 1;
}

int32_t CmdSpSetRectPos(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t column = PopInt(ctx);
  const int32_t row = PopInt(ctx);
  if (!layer.Check()) return 0;
  AdvLog(LogKeyCommand, "sp_set_rect_pos %d, %d, %d", layer.number, column, row);
  LayerObject* object = LayerObjectOf(ctx, layer.number);
  if (!object) return 1;
  object->persistent.rectEnabled = 1;
  TevSpriteRectSetPos(object->hSprite, column, row);
  TevRect rect{};
  TevSpriteGetRect(object->hSprite, &rect);
  object->persistent.baseRect = {rect.left, rect.top, rect.right, rect.bottom};
  return 1;
}

int32_t CmdSpGetRect(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t index = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) return 0;
  TevRect rect{};
  TevSpriteGetRect(object->hSprite, &rect);
  AdvLog(LogKeyCommand, "sp_get_rect  %d, %d => %d, %d, %d, %d", imageNo, index, rect.left, rect.top, rect.right,
         rect.bottom);
  // All four words or none.
  if (index < 0 || index > TempMemorySize - RectWords) {
    AdvLog(LogKeyError, "sp_get_rect : TempMemory index %d is outside 0-%d; nothing written", index,
           TempMemorySize - RectWords);
    return 0;
  }
  ctx->tempMemory[index] = rect.left;
  ctx->tempMemory[index + 1] = rect.top;
  ctx->tempMemory[index + 2] = rect.right;
  ctx->tempMemory[index + 3] = rect.bottom;
  return 1;
}

int32_t CmdSpSetRenderMode(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t mode = PopInt(ctx);
  if (!layer.Check()) return 0;
  if (LayerObject* object = LayerObjectOf(ctx, layer.number))
    TevSpriteSetRenderMode(object->hSprite, WrapAdd(mode, 1));
  return 1;
}

// sp_get_width and sp_get_height: the sprite's display size.
template <bool Height>
int32_t GetSize(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const LayerObject* object = ImageObject(imageNo);
  if (!object) {
    AdvSetResult(ctx, -1);
    return 1;
  }
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  AdvSetResult(ctx, Height ? info.height : info.width);
  return 1;
}

int32_t CmdSpGetWidth(ScriptContext* ctx) { return GetSize<false>(ctx); }
int32_t CmdSpGetHeight(ScriptContext* ctx) { return GetSize<true>(ctx); }

int32_t CmdSpGetShow(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  if (!layer.Check()) {
    AdvSetResult(ctx, 0);
    return 0;
  }
  const LayerObject* object = LayerObjectOf(ctx, layer.number);
  if (!object) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  AdvSetResult(ctx, info.visible);
  AdvLog(LogKeyCommand, "sp_get_show %d => %d", layer.number, info.visible);
  return 1;
}

// ---- Engine sprite fields ----

int32_t CmdSpSetAddressUv(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t mode = PopInt(ctx);
  return ChangeSpriteInfo(layer, [&](SpriteInfo& info) { info.addressing = mode; });
}

int32_t CmdSpSetViewAngle(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t angleX = PopInt(ctx);
  const int32_t angleY = PopInt(ctx);
  return ChangeSpriteInfo(layer, [&](SpriteInfo& info) {
    info.skewX = static_cast<float>(angleX);
    info.skewY = static_cast<float>(angleY);
  });
}

int32_t CmdSpSetPerspective(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t flag = PopInt(ctx);
  return ChangeSpriteInfo(layer, [&](SpriteInfo& info) { info.perspective = flag; });
}

// ---- Filters, shake, aspect positioning ----

int32_t CmdSetFilter(ScriptContext* ctx) {
  const int32_t layerNumber = PopInt(ctx);
  int32_t filter = PopInt(ctx);
  AdvLog(LogKeyCommand, "set_filter  %d, %d", layerNumber, filter);
  if (filter < 0 || filter >= static_cast<int32_t>(std::size(LayerFilterTable))) filter = 0;
  const int32_t option = LayerFilterTable[filter];
  auto apply = [&](SpriteLayer& layer) {
    if (!layer.object) return;
    if (!LayerFastForward()) TevSpriteSetOption(layer.object->hSprite, option);
    // The bits let a load apply the same options again; a restore forgets them.
    if (option != 0)
      layer.flags |= 1u << filter;
    else
      layer.flags &= ~0xFFFFu;
  };
  if (layerNumber == -1) {
    for (SpriteLayer& layer : ctx->spriteLayers) apply(layer);
    return 1;
  }
  if (!AdvLayerNumberCheck(layerNumber)) return 0;
  apply(ctx->spriteLayers[layerNumber]);
  return 1;
}

int32_t CmdSpSetShake(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t mode = PopInt(ctx);
  const int32_t amplitude = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  if (!layer.Check()) return 0;
  AdvLog(LogKeyCommand, "sp_set_shake %d, %d, %d, %d", layer.number, mode, amplitude, time);
  SpriteLayer& target = ctx->spriteLayers[layer.number];
  if (!target.object) return 1;
  if (time == 0) {
    target.shakeMode = 0;
    target.shakeAmplitude = 0;
    target.shakeDuration = 0;
    target.shakeStart = 0;
    target.flags &= ~LayerFlagShaking;
    target.object->frame.shakeX = 0;
    target.object->frame.shakeY = 0;
    return 1;
  }
  // A timed shake is dropped while skipping or with effects off; an endless
  // one starts anyway.
  if (time != -1 && (!TevEffectEnableIs() || GetSkipMask() != 0)) return 1;
  target.shakeMode = mode;
  target.flags |= LayerFlagShaking;
  target.shakeAmplitude = amplitude != 0 ? amplitude : 1;
  target.shakeDuration = time;
  target.shakeStart = TevtimeGetTime();
  return 1;
}

int32_t CmdSetAspectPositionType(ScriptContext* ctx) {
  const int32_t imageNo = PopInt(ctx);
  const int32_t type = PopInt(ctx);
  const int32_t index = AdvImageNoToIndex(static_cast<uint32_t>(imageNo));
  LayerObject* object = AdvLayerObjectAt(index);
  AdvLog(LogKeyCommand, "set_aspect_position_type %d, %d", index, type);
  if (object && type >= 0 && type <= LastAspectType) object->persistent.aspectType = type;
  return 1;
}

// ---- The layer's free value and the base priority ----

int32_t CmdSpSetValue(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  const int32_t value = PopInt(ctx);
  if (!layer.Check()) return 0;
  ctx->spriteLayers[layer.number].freeValue = value;
  return 1;
}

int32_t CmdSpGetValue(ScriptContext* ctx) {
  const LayerArg layer = PopLayer(ctx);
  if (!layer.Check()) return 0;
  AdvSetResult(ctx, ctx->spriteLayers[layer.number].freeValue);
  return 1;
}

int32_t CmdSetPriority(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  AdvLog(LogKeyCommand, "set_priority %d", n);
  const int64_t step = int64_t{PriorityLevelStep} * n;
  if (PriorityFront - ctx->layerPriorityValue + step < 0) {
    AdvLog(LogKeyError, "%s", sys::cp932("set_priorityで一番手前に設定されています"));
    return 0;
  }
  ctx->layerPriorityValue = WrapAdd(ctx->layerPriorityValue, PriorityOfLevel(n));
  return 1;
}

int32_t CmdGetPriority(ScriptContext* ctx) {
  AdvSetResult(ctx, ctx->layerPriorityValue);
  return 1;
}

}  // namespace

void AdvLayerPropertyCommandsBind() {
  AdvCommandBind(Command::sp_set_pos, CmdSpSetPos);
  AdvCommandBind(Command::sp_set_alpha, CmdSpSetAlpha);
  AdvCommandBind(Command::set_priority, CmdSetPriority);
  AdvCommandBind(Command::sp_set_center, CmdSpSetCenter);
  AdvCommandBind(Command::set_filter, CmdSetFilter);
  AdvCommandBind(Command::sp_set_pos_ex, CmdSpSetPosEx);
  AdvCommandBind(Command::sp_set_rect_pos, CmdSpSetRectPos);
  AdvCommandBind(Command::sp_set_render_mode, CmdSpSetRenderMode);
  AdvCommandBind(Command::sp_set_scale, CmdSpSetScale);
  AdvCommandBind(Command::sp_set_rotate, CmdSpSetRotate);
  AdvCommandBind(Command::sp_get_color, CmdSpGetColor);
  AdvCommandBind(Command::sp_set_rect, CmdSpSetRect);
  AdvCommandBind(Command::sp_set_pos_move, CmdSpSetPosMove);
  AdvCommandBind(Command::sp_get_alpha, CmdSpGetAlpha);
  AdvCommandBind(Command::sp_get_rotate, CmdSpGetRotate);
  AdvCommandBind(Command::sp_get_pos, CmdSpGetPos);
  AdvCommandBind(Command::sp_get_width, CmdSpGetWidth);
  AdvCommandBind(Command::sp_get_height, CmdSpGetHeight);
  AdvCommandBind(Command::sp_set_value, CmdSpSetValue);
  AdvCommandBind(Command::sp_get_value, CmdSpGetValue);
  AdvCommandBind(Command::sp_get_scale, CmdSpGetScale);
  AdvCommandBind(Command::sp_set_color, CmdSpSetColor);
  AdvCommandBind(Command::sp_set_shake, CmdSpSetShake);
  AdvCommandBind(Command::set_aspect_position_type, CmdSetAspectPositionType);
  AdvCommandBind(Command::get_priority, CmdGetPriority);
  AdvCommandBind(Command::sp_set_offset, CmdSpSetOffset);
  AdvCommandBind(Command::sp_get_show, CmdSpGetShow);
  AdvCommandBind(Command::sp_get_rect, CmdSpGetRect);
  AdvCommandBind(Command::sp_set_address_uv, CmdSpSetAddressUv);
  AdvCommandBind(Command::sp_set_view_angle, CmdSpSetViewAngle);
  AdvCommandBind(Command::sp_set_scale_xy, CmdSpSetScaleXy);
  AdvCommandBind(Command::sp_get_scale_x, CmdSpGetScaleX);
  AdvCommandBind(Command::sp_get_scale_y, CmdSpGetScaleY);
  AdvCommandBind(Command::sp_set_perspective, CmdSpSetPerspective);
}

}  // namespace adv
