// The button commands (group 0x08): groups with their two sounds, buttons
// made from image files or cut from a sprite layer, jump labels, locks, and
// what the mouse did last. The commands on one button (position,
// visibility, enabling, links, roles, animations, sliders) are in
// button_entry_commands.cpp; the checks both share in
// button_command_support.h. Arguments in the order the handlers pop them
// (the last pushed first); a script calls them in push order, e.g.
// btn_set(flags, off label, on label, click label, image, b, g).
//
// A group outside 0-15 or a button outside 0-127 makes a command write its
// own error line and change nothing; commands that create or name one button
// (btn_set, btn_set_ex, btn_blt, btn_link, btn_set_state, the getters of an
// entry's words and animations) return 0 then, an interpreter error. A free
// entry never makes a command touch a sprite.
//
// Game thread, or the work-thread interpreter, under RenderLock; image loads
// leave the lock on the work thread.
#include <algorithm>
#include <cstring>

#include "interface/button_command_support.h"
#include "interface/button_commands.h"
#include "interface/button_group.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "presentation/run_queue.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// A sound operand equal to this stores 0 in the group, so that slot loads no sound, the same as an
// operand of 0.
constexpr uint32_t EmptyOperand = 0x0FFFFFFFu;
constexpr int32_t ButtonSoundType = 5;
// Button sprites stand below the layers: base - b + 4866.
constexpr int32_t ButtonPriorityOrigin = 4866;

// The popped label number is reinterpreted as unsigned before the look-up; the offset it returns
// is what the entry keeps as its jump target.
uint32_t LabelOffsetOf(ScriptContext* ctx, int32_t label) {
  return AdvLabelOffset(ctx->tables, static_cast<uint32_t>(label));
}

// With layerPriorityValue 0, button 0 gets 4866 and button 127 gets 4739, so a higher button
// number stands lower.
int32_t ButtonPriority(const ScriptContext* ctx, int32_t b) {
  return WrapAdd(ctx->layerPriorityValue, ButtonPriorityOrigin - b);
}

// ---- Making buttons ----

// A used entry goes before a new button takes its place: out of the set,
// its object released (its sprite at the next run). Its other words stay.
void ReleaseForNew(ScriptContext* ctx, GroupButton at) {
  // The sprite is deleted from the group's button set before the object is released, because the
  // delete uses the object's sprite handle; the hover fields are cleared so the group never points
  // at the released object.
  ButtonEntry& entry = EntryOf(ctx, at);
  if (LayerObject* object = AdvButtonEntryObject(entry)) {
    TevButtonDelete(GroupOf(ctx, at.g).hButtonSet, object->hSprite);
    ButtonGroup& group = GroupOf(ctx, at.g);
    if (group.pHover == &entry) {
      group.pHover = nullptr;
      group.pHoverObject = nullptr;
    }
    AdvLayerObjectRelease(object);
  }
  // Set even when there was no object, so the entry reads as free from here on.
  entry.pObject = 0;
}

// Label offsets from LabelOffsetOf, not the script's label numbers.
struct Labels {
  uint32_t click, on, off;
};

// The entry keeps the object's pool index rather than a pointer, and its link word is reset so a
// new button starts unlinked.
void FillEntry(ScriptContext* ctx, GroupButton at, const LayerObject* object, const Labels& labels) {
  ButtonEntry& entry = EntryOf(ctx, at);
  entry.pObject = object->poolIndex;
  entry.nClick = labels.click;
  entry.nOn = labels.on;
  entry.nOff = labels.off;
  entry.nLink = 0;
}

// When given is false (btn_set passes {}), the sprite keeps the position and size the image load
// gave it.
struct PlaceEx {
  bool given;
  int32_t x, y, cellWidth, cellHeight;
};

// btn_set and btn_set_ex: a button from an image file, hidden until the run.
int32_t SetButton(ScriptContext* ctx, GroupButton at, const FileNameArg& image, const Labels& labels, uint32_t flags,
                  const PlaceEx& place) {
  // The old button is released first, so if the load below fails the entry is left free.
  ReleaseForNew(ctx, at);
  GraphicRecord record{};
  const bool found = AdvGraphicFind(image.text, &record) != 0;
  // The graphic table's priority level is added only when it holds the image name; otherwise the
  // button priority stands alone.
  const int32_t priority = WrapAdd(ButtonPriority(ctx, at.b), found ? PriorityOfLevel(record.priorityLevel) : 0);
  const GraphicFileName file = LayerImageFile(image, found, record);

  LayerObject* object = AdvButtonObjectLoad(at.g, at.b, file.text, priority);
  // Returns 0, an interpreter error, with the previous button already gone.
  if (!object) return 0;
  ButtonGroup& group = GroupOf(ctx, at.g);
  TevButtonEntryEx(group.hButtonSet, object->hSprite, flags);
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  // btn_set_ex overrides the position and the visible width and height with its popped values.
  if (place.given) {
    info.x = static_cast<float>(place.x);
    info.y = static_cast<float>(place.y);
    info.width = place.cellWidth;
    info.height = place.cellHeight;
    TevSpriteSetInfo(object->hSprite, &info);
  }
  LayerObjectSetName(object, image);
  // The base position is read back from info after any override, so btn_set_ex coordinates become
  // the base.
  LayerObjectSetBasePosition(object, static_cast<int32_t>(info.x), static_cast<int32_t>(info.y), 0, info.x, info.y);
  // The record is zero-initialised, so an image missing from the graphic table gets offset 0, 0.
  object->persistent.offsetPosition = {record.x, record.y, 0};
  object->persistent.offsetFloatPosition = {static_cast<float>(record.x), static_cast<float>(record.y), 0};
  LayerObjectInitialValues(object, info, record);
  AdvGraphicApply(object, &record, 0xFFFFFFFFu);
  FillEntry(ctx, at, object, labels);
  AdvLayerObjectApply(object);
  // Only btn_set_ex sets the button's state to 1 here; btn_set leaves it to later commands.
  if (place.given) AdvButtonSetState(&ctx->buttonSystem, at.g, at.b, 1, 0);
  QueueButtonOp(OpButtonShow, at, 0);
  return 1;
}

// Every argument is popped before the range check, so the stack is consumed even when the command
// fails.
int32_t CmdBtnSet(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const FileNameArg image = PopFileName(ctx, MarkAccess::Yes);
  const int32_t click = PopInt(ctx);
  const int32_t on = PopInt(ctx);
  const int32_t off = PopInt(ctx);
  const uint32_t flags = static_cast<uint32_t>(PopInt(ctx));
  if (!CheckOrError(at)) return 0;
  AdvLog(LogKeyCommand, "btn_set  %d, %d, %s, %d, %d, %d, %d", at.g, at.b, image.text, click, on, off, flags);
  const Labels labels = {LabelOffsetOf(ctx, click), LabelOffsetOf(ctx, on), LabelOffsetOf(ctx, off)};
  return SetButton(ctx, at, image, labels, flags, {});
}

// Twelve arguments; ignored1 and ignored2 are popped only to keep the order and appear only in the
// log line.
int32_t CmdBtnSetEx(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const FileNameArg image = PopFileName(ctx, MarkAccess::Yes);
  const int32_t click = PopInt(ctx);
  const int32_t on = PopInt(ctx);
  const int32_t off = PopInt(ctx);
  const uint32_t flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t ignored1 = PopInt(ctx);
  const int32_t ignored2 = PopInt(ctx);
  const int32_t cellWidth = PopInt(ctx);
  const int32_t cellHeight = PopInt(ctx);
  if (!CheckOrError(at)) return 0;
  AdvLog(LogKeyCommand, "btn_set_ex  %d, %d, %s, %d, %d, %d, %d, %d, %d, %d, %d", at.g, at.b, image.text, click, on,
         off, flags, x, y, ignored1, ignored2);
  const Labels labels = {LabelOffsetOf(ctx, click), LabelOffsetOf(ctx, on), LabelOffsetOf(ctx, off)};
  return SetButton(ctx, at, image, labels, flags, {true, x, y, cellWidth, cellHeight});
}

// Copies the whole image of source into destination (both the same size).
void CopyPixels(SpriteRecord* source, SpriteRecord* destination) {
  // Pitches and row counts are in 32-bit pixels; each row copies the smaller pitch over the
  // smaller row count, e.g. source pitch 256 and destination pitch 200 copy 200 pixels per row.
  int32_t sourcePitch = 0, sourceRows = 0, pitch = 0, rows = 0;
  uint32_t* from = TevSpriteLock(source, &sourcePitch, &sourceRows);
  // A source that cannot be locked copies nothing; a destination that cannot be locked still
  // leaves the source unlocked.
  if (!from) return;
  uint32_t* to = TevSpriteLock(destination, &pitch, &rows);
  if (to) {
    const int32_t width = std::min(sourcePitch, pitch);
    for (int32_t y = 0; y < std::min(sourceRows, rows); ++y)
      std::memcpy(to + static_cast<size_t>(y) * pitch, from + static_cast<size_t>(y) * sourcePitch,
                  static_cast<size_t>(width) * sizeof(uint32_t));
    TevSpriteUnlock(destination);
  }
  TevSpriteUnlock(source);
}

// Takes a button's image from a sprite layer's current image instead of a file.
int32_t CmdBtnBlt(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t layer = PopInt(ctx);
  const int32_t click = PopInt(ctx);
  const int32_t on = PopInt(ctx);
  const int32_t off = PopInt(ctx);
  const uint32_t flags = static_cast<uint32_t>(PopInt(ctx));
  // These two values are popped only to reach the cell size.
  PopInt(ctx);
  PopInt(ctx);
  const int32_t cellWidth = PopInt(ctx);
  const int32_t cellHeight = PopInt(ctx);
  if (!CheckOrError(at)) return 0;
  // The layer must exist and hold an image.
  if (!AdvLayerNumberCheck(layer)) return 0;
  const LayerObject* layerObject = ctx->spriteLayers[layer].object;
  if (!layerObject || !layerObject->hSprite) {
    AdvLog(LogKeyError, "btn_blt : layer %d has no image", layer);
    return 0;
  }
  AdvLog(LogKeyCommand, "btn_blt  %d, %d, %d, %d, %d, %d, %d", at.g, at.b, layer, click, on, off, flags);
  // Released only after the layer checks, so a failing check keeps the old button.
  ReleaseForNew(ctx, at);
  SpriteInfo info{};
  TevSpriteGetInfo(layerObject->hSprite, &info);
  // The object id is 128 * g + b, e.g. group 2, button 5 gives 261.
  LayerObject* object = AdvLayerObjectCreate(ObjectKindButton, ButtonEntryTotal * at.g + at.b);
  if (!object) return 0;
  // The sprite has the layer's whole image size and the button priority with no graphic-table
  // level added.
  object->hSprite = TevSpriteCreate(TevGetRender(), info.imageWidth, info.imageHeight, ButtonPriority(ctx, at.b));
  if (!object->hSprite) {
    // The entry stays free, as ReleaseForNew already cleared it.
    AdvLayerObjectReleaseNow(object);
    return 0;
  }
  CopyPixels(layerObject->hSprite, object->hSprite);
  const TevRect cell = {0, 0, cellWidth, cellHeight};
  TevSpriteSetRect(object->hSprite, &cell);
  TevSpriteSetOffsetRect(object->hSprite, cellWidth, cellHeight);
  TevSpriteViewCtrl(object->hSprite, 0);
  TevButtonEntryEx(GroupOf(ctx, at.g).hButtonSet, object->hSprite, flags);
  // Position, offset, rotation and scale of the layer's image; its colour
  // with alpha 0.
  const LayerPersistent& from = layerObject->persistent;
  LayerPersistent& to = object->persistent;
  to.basePosition = from.basePosition;
  to.offsetPosition = from.offsetPosition;
  to.baseFloatPosition = from.baseFloatPosition;
  to.offsetFloatPosition = from.offsetFloatPosition;
  to.baseRotation = from.baseRotation;
  to.offsetRotation = from.offsetRotation;
  to.baseFloatRotation = from.baseFloatRotation;
  to.offsetFloatRotation = from.offsetFloatRotation;
  to.baseScale = from.baseScale;
  to.offsetScale = from.offsetScale;
  // Keeps the low 24 bits and clears the alpha byte, e.g. 0xFF808080 becomes 0x00808080.
  to.baseColour = info.color & 0x00FFFFFFu;
  to.offsetColour.alpha = 0;
  FillEntry(ctx, at, object, {LabelOffsetOf(ctx, click), LabelOffsetOf(ctx, on), LabelOffsetOf(ctx, off)});
  // Shown at once, whereas btn_set queues its show for the next run.
  AdvButtonObjectShowNow(object);
  return 1;
}

// ---- Groups ----

int32_t CmdBtnInit(ScriptContext* ctx) {
  // Returns 1 even on a range error or a second init, so neither stops the script.
  const int32_t g = PopInt(ctx);
  const uint32_t hover = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t click = static_cast<uint32_t>(PopInt(ctx));
  if (!GroupOk(g)) {
    AdvLog(LogKeyError, "btn_init  %d over ID", g);
    return 1;
  }
  AdvLog(LogKeyCommand, "btn_init %d, %d, %d", g, hover, click);
  ButtonGroup& group = GroupOf(ctx, g);
  if (group.bInit) {
    AdvLog(LogKeyError, "btn_init[%d] : %s", g, sys::cp932("既に初期化されています。"));
    return 1;
  }
  SoundChannelHandle handles[2] = {};
  const uint32_t operands[2] = {hover, click};
  for (int32_t i = 0; i < 2; ++i) {
    // A hover operand of 0x0FFFFFFF stores 0 and skips the load, the same as 0.
    group.nSound[i] = operands[i] == EmptyOperand ? 0 : operands[i];
    if (!group.nSound[i]) continue;
    char name[FileNameSize + 1] = {};
    AdvGetFileOperand(name, ctx->tables, operands[i], 1);
    // A sound whose file operand gives an empty name keeps a null handle, and the button set is
    // created with it.
    if (name[0]) handles[i] = AdvSoundLoad(name, ButtonSoundType, nullptr);
  }
  group.hButtonSet = TevButtonCreateEx(handles[0], handles[1]);
  group.bInit = 1;
  group.bLock = 0;
  // Every style slot of the group starts at -1.
  for (int32_t& style : group.nStyle) style = -1;
  return 1;
}

int32_t CmdBtnUninit(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  if (!CheckGroupOrLog(g, "btn_uninit  %d over ID", "btn_uninit  %d")) return 1;
  ButtonGroup& group = GroupOf(ctx, g);
  // An uninitialised group is left as it is.
  if (!group.bInit) return 1;
  for (ButtonEntry& entry : group.entries) {
    if (LayerObject* object = AdvButtonEntryObject(entry)) AdvLayerObjectRelease(object);
    entry = ButtonEntry{};
  }
  // The button set is released only after every object that was entered in it.
  TevButtonRelease(group.hButtonSet);
  group.hButtonSet = nullptr;
  group.pHover = nullptr;
  group.pHoverObject = nullptr;
  group.bInit = 0;
  return 1;
}

// A button of -1 releases every button of the group; any other value outside 0-127 matches no
// entry and releases nothing.
int32_t CmdBtnRelease(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!GroupOk(at.g)) {
    AdvLog(LogKeyError, "btn group over error : %d", at.g);
    return 0;
  }
  AdvLog(LogKeyCommand, "btn_release  %d, %d", at.g, at.b);
  ButtonGroup& group = GroupOf(ctx, at.g);
  for (int32_t b = 0; b < ButtonEntryTotal; ++b) {
    if (at.b != -1 && at.b != b) continue;
    ButtonEntry& entry = group.entries[b];
    LayerObject* object = AdvButtonEntryObject(entry);
    if (!object) continue;
    TevButtonDelete(group.hButtonSet, object->hSprite);
    AdvLayerObjectRelease(object);
    entry.nLink = 0;
    if (group.pHover == &entry) {
      // The off jump runs before the entry is reset below, because it reads the entry's labels.
      group.nLastOff = b;
      AdvButtonOffJump(ctx, &entry);
      group.pHover = nullptr;
      group.pHoverObject = nullptr;
    }
    entry = ButtonEntry{};
  }
  return 1;
}

int32_t CmdBtnLock(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  if (!GroupOk(g)) {
    AdvLog(LogKeyError, "***btn_lock %d, %d over ID", g, time);
    return 1;
  }
  AdvLog(LogKeyCommand, "btn_lock %d, %d", g, time);
  ButtonGroup& group = GroupOf(ctx, g);
  group.bLock = 1;
  // A time of 0 stores 0xFFFFFFFF as the lock time with start 0; e.g. 500 stores 500 and the
  // current time as the start.
  group.dwLockTime = time == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(time);
  group.dwLockStart = time == 0 ? 0 : TevtimeGetTime();
  return 1;
}

int32_t CmdBtnUnlock(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  if (!CheckGroupOrLog(g, "***btn_unlock %d over ID", "btn_unlock %d")) return 1;
  ButtonGroup& group = GroupOf(ctx, g);
  group.bLock = 0;
  group.dwLockTime = 0;
  group.dwLockStart = 0;
  return 1;
}

int32_t CmdBtnIsLock(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  if (!CheckGroupOrResult(ctx, g, "btn_is_lock  %d over ID")) return 1;
  const int32_t locked = GroupOf(ctx, g).bLock;
  AdvLog(LogKeyCommand, "btn_is_lock %d => %d", g, locked);
  AdvSetResult(ctx, locked);
  return 1;
}

// btn_get_push, btn_get_onmouse, btn_get_offmouse: a word of the group.
int32_t GroupWord(ScriptContext* ctx, int32_t ButtonGroup::*field, const char* name, const char* errorFormat) {
  const int32_t g = PopInt(ctx);
  if (!CheckGroupOrResult(ctx, g, errorFormat)) return 1;
  const int32_t value = GroupOf(ctx, g).*field;
  AdvLog(LogKeyCommand, "[%d] %s %d", value, name, g);
  AdvSetResult(ctx, value);
  return 1;
}

int32_t CmdBtnGetPush(ScriptContext* ctx) {
  return GroupWord(ctx, &ButtonGroup::nLastPush, "btn_get_push", "btn_get_push %d");
}
int32_t CmdBtnGetOnmouse(ScriptContext* ctx) {
  return GroupWord(ctx, &ButtonGroup::nLastOn, "btn_get_onmouse", "***btn_get_onmouse %d over ID");
}
int32_t CmdBtnGetOffmouse(ScriptContext* ctx) {
  return GroupWord(ctx, &ButtonGroup::nLastOff, "btn_get_offmouse", "***btn_get_offmouse %d");
}

int32_t CmdBtnOnmouseClear(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  if (!CheckGroupOrLog(g, "*** btn_onmouse_clear %d over ID", "btn_onmouse_clear %d")) return 1;
  ButtonGroup& group = GroupOf(ctx, g);
  // With a hovered entry, AdvButtonFindHovered runs on the group and then the off jump runs for
  // whatever pHover holds; the hover fields are cleared in every case.
  if (group.pHover) {
    AdvButtonFindHovered(&group);
    AdvButtonOffJump(ctx, group.pHover);
  }
  group.pHover = nullptr;
  group.pHoverObject = nullptr;
  return 1;
}

int32_t CmdBtnMode(ScriptContext* ctx) {
  const int32_t mode = PopInt(ctx);
  AdvLog(LogKeyCommand, "btn_mode  %d", mode);
  // Any non-zero mode is stored and passed as 1, e.g. 5 becomes 1.
  ctx->buttonSystem.nMode = mode != 0 ? 1 : 0;
  TevButtonMode(mode != 0 ? 1 : 0);
  return 1;
}

int32_t CmdBtnSetInvalidTime(ScriptContext* ctx) {
  const int32_t time = PopInt(ctx);
  AdvLog(LogKeyCommand, "btn_set_invalid_time  %d", time);
  // The time is cast to unsigned, so -1 arrives as 0xFFFFFFFF.
  AdvButtonDeadTimeStart(ctx, static_cast<uint32_t>(time));
  return 1;
}

int32_t CmdBtnRunSkip(ScriptContext* ctx) {
  const int32_t flag = PopInt(ctx);
  AdvLog(LogKeyCommand, "btn_run_skip %d", flag);
  // Stored as given, without the 0 or 1 normalising btn_mode applies.
  ctx->buttonSystem.bRunSkip = flag;
  return 1;
}

int32_t CmdBtnIsProcessing(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  // With -1 the result is 1 when any initialised group is busy; uninitialised groups are skipped.
  if (g == -1) {
    int32_t busy = 0;
    for (const ButtonGroup& group : ctx->buttonSystem.groups)
      if (group.bInit && TevButtonIsProcessing(group.hButtonSet)) busy = 1;
    AdvSetResult(ctx, busy);
    return 1;
  }
  if (!GroupOk(g)) {
    AdvLog(LogKeyError, "***btn_is_processing group %d error", g);
    AdvSetResult(ctx, 0);
    // Unlike the other getters, a bad group gives result 0 and returns 0.
    return 0;
  }
  AdvSetResult(ctx, TevButtonIsProcessing(GroupOf(ctx, g).hButtonSet) != 0 ? 1 : 0);
  return 1;
}

int32_t CmdBtnGetOnmouseBtnNo(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  // The result stays -1 for an uninitialised group or when no sprite is under the mouse; the first
  // matching button number wins.
  if (!CheckGroupOrResult(ctx, g, "btn_get_onmouse_btn_no %d")) return 1;
  int32_t number = -1;
  const ButtonGroup& group = GroupOf(ctx, g);
  if (group.bInit) {
    SpriteRecord* under = TevButtonGetHitSprite(group.hButtonSet, TevInputGetMouseX(), TevInputGetMouseY());
    for (int32_t b = 0; under && b < ButtonEntryTotal && number < 0; ++b)
      if (AdvButtonEntrySprite(group.entries[b]) == under) number = b;
  }
  AdvSetResult(ctx, number);
  return 1;
}

}  // namespace

// Binds the eighteen handlers of this file to their command ids in the command group table.
void AdvButtonCommandsBind() {
  AdvCommandBind(Command::btn_init, CmdBtnInit);
  AdvCommandBind(Command::btn_uninit, CmdBtnUninit);
  AdvCommandBind(Command::btn_set, CmdBtnSet);
  AdvCommandBind(Command::btn_release, CmdBtnRelease);
  AdvCommandBind(Command::btn_get_push, CmdBtnGetPush);
  AdvCommandBind(Command::btn_lock, CmdBtnLock);
  AdvCommandBind(Command::btn_unlock, CmdBtnUnlock);
  AdvCommandBind(Command::btn_get_onmouse, CmdBtnGetOnmouse);
  AdvCommandBind(Command::btn_get_offmouse, CmdBtnGetOffmouse);
  AdvCommandBind(Command::btn_onmouse_clear, CmdBtnOnmouseClear);
  AdvCommandBind(Command::btn_blt, CmdBtnBlt);
  AdvCommandBind(Command::btn_mode, CmdBtnMode);
  AdvCommandBind(Command::btn_set_ex, CmdBtnSetEx);
  AdvCommandBind(Command::btn_set_invalid_time, CmdBtnSetInvalidTime);
  AdvCommandBind(Command::btn_run_skip, CmdBtnRunSkip);
  AdvCommandBind(Command::btn_is_lock, CmdBtnIsLock);
  AdvCommandBind(Command::btn_is_processing, CmdBtnIsProcessing);
  AdvCommandBind(Command::btn_get_onmouse_btn_no, CmdBtnGetOnmouseBtnNo);
}

}  // namespace adv
