// The button commands of group 0x08 on one button (see button_commands.cpp
// for the group's rules): its position, rectangle, visibility, enabling,
// alpha, toggle and state, the hit test, what it reports back, sliders, the
// words of its entry (link, tips), the roles of btn_expansion, animations and
// child links.
//
// Game thread, or the work-thread interpreter, under RenderLock.
#include <algorithm>
#include <cstdio>

#include "interface/button_command_support.h"
#include "interface/button_commands.h"
#include "interface/button_group.h"
#include "presentation/anime.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "presentation/run_queue.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "text/sound_state.h"

namespace adv {
namespace {

// Primary mouse key bit, tested against the key-on and key-pull masks by btn_slide_begin and
// btn_slide_end.
constexpr uint32_t ClickKey = TEV_KEY_MOUSE_PRIMARY;
// Sprite priority given to a button when it takes the BTN_STYLE_NAME or BTN_STYLE_REC role;
// Voice2Priority below is the one for BTN_STYLE_VOICE2.
constexpr int32_t NamePriority = 4870;
constexpr int32_t Voice2Priority = 4869;
// btn_get_wh writes six words from its cell.
constexpr int32_t LastSizeCell = 120;

// ---- One button: look and place ----

// btn_hide and btn_show: the visibility changes at the next run.
int32_t QueueView(ScriptContext* ctx, const char* name, uint32_t code, uint32_t visible) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrNamedLine(at, name)) return 1;
  AdvLog(LogKeyCommand, "%s  %d, %d", name, at.g, at.b);
  // The change is not applied here: it is queued as a button op and takes effect when the queue
  // runs, and only for an entry with a live object.
  if (ObjectOf(ctx, at)) QueueButtonOp(code, at, visible);
  return 1;
}

// The two commands differ only in their op code and in the visible word (0 or 1) handed to the
// queue.
int32_t CmdBtnHide(ScriptContext* ctx) { return QueueView(ctx, "btn_hide", OpButtonView4, 0); }
int32_t CmdBtnShow(ScriptContext* ctx) { return QueueView(ctx, "btn_show", OpButtonView5, 1); }

int32_t CmdBtnSetPos(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  // All operands are popped before the check, so an out-of-range ID still takes its x and y off
  // the stack and the next command reads its own operands.
  if (!CheckOrNamedLine(at, "btn_set_pos")) return 1;
  AdvLog(LogKeyCommand, "btn_set_pos  %d, %d, %d, %d", at.g, at.b, x, y);
  if (LayerObject* object = ObjectOf(ctx, at)) {
    // The integer and float base positions are written together so the two copies always agree.
    object->persistent.basePosition.x = x;
    object->persistent.basePosition.y = y;
    object->persistent.baseFloatPosition.x = static_cast<float>(x);
    object->persistent.baseFloatPosition.y = static_cast<float>(y);
  }
  return 1;
}

int32_t CmdBtnSetRect(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const int32_t cellWidth = PopInt(ctx);
  const int32_t cellHeight = PopInt(ctx);
  if (!CheckOrNamedLine(at, "btn_set_rect")) return 1;
  SpriteRecord* sprite = SpriteOf(ctx, at);
  if (!sprite) {
    AdvLog(LogKeyError, "NG btn_set_rect %d, %d, %d, %d, %d, %d", at.g, at.b, width, height, cellWidth, cellHeight);
    return 1;
  }
  AdvLog(LogKeyCommand, "btn_set_rect %d, %d, %d, %d, %d, %d", at.g, at.b, width, height, cellWidth, cellHeight);
  // The visible rectangle starts at the origin and is width by height; the two cell values then go
  // to the sprite's offset rectangle.
  const TevRect rect = {0, 0, width, height};
  TevSpriteSetRect(sprite, &rect);
  TevSpriteSetOffsetRect(sprite, cellWidth, cellHeight);
  return 1;
}

int32_t CmdBtnEnable(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t enable = PopInt(ctx);
  // snprintf cuts the text at 79 characters, so the log line never overruns the buffer.
  char line[80];
  std::snprintf(line, sizeof(line), "btn_enable  %d, %d, %d", at.g, at.b, enable);
  // A button of -1 is accepted here and means every entry of the group; any other out-of-range
  // number is rejected.
  if (!GroupOk(at.g) || (at.b != -1 && !ButtonOk(at.b))) {
    CheckOrLine(at, line);
    return 1;
  }
  AdvLog(LogKeyCommand, "%s", line);
  ButtonGroup& group = GroupOf(ctx, at.g);
  // With at.b == -1 every entry with a live sprite is changed; otherwise only entry at.b. Entries
  // without a sprite are skipped in both cases.
  for (int32_t b = 0; b < ButtonEntryTotal; ++b) {
    if (at.b != -1 && at.b != b) continue;
    ButtonEntry& entry = group.entries[b];
    SpriteRecord* sprite = AdvButtonEntrySprite(entry);
    if (!sprite) continue;
    TevButtonCtrl(group.hButtonSet, sprite, enable);
    // The flag follows the button-set control: enable 0 sets ButtonDisabled, any other value
    // clears it; Click and Hover in button_group.cpp skip entries that carry it.
    entry.dwFlags = enable == 0 ? (entry.dwFlags | ButtonDisabled) : (entry.dwFlags & ~ButtonDisabled);
  }
  return 1;
}

int32_t CmdBtnSetAlpha(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t alpha = PopInt(ctx);
  // Unlike btn_enable, -1 is not accepted as "all buttons".
  if (!GroupOk(at.g) || !ButtonOk(at.b)) {
    AdvLog(LogKeyError, "btn_set_alpha  %d, %d, %d over ID", at.g, at.b, alpha);
    return 1;
  }
  if (LayerObject* object = ObjectOf(ctx, at)) {
    // Only the top byte is replaced, with the low eight bits of alpha: baseColour 0x80FF0000 and
    // alpha 300 (0x12C) give 0x2CFF0000.
    object->persistent.baseColour =
        (object->persistent.baseColour & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha & 0xFF) << 24);
    object->persistent.offsetColour.alpha = 0;
  }
  return 1;
}

int32_t CmdBtnGetAlpha(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  // On a bad ID the getters return 0 and leave the result unset, while most setters return 1.
  if (!CheckOrError(at)) return 0;
  const LayerObject* object = ObjectOf(ctx, at);
  // Alpha is the top byte of the base colour; -1 reports an entry with no live object.
  const int32_t alpha = object ? static_cast<int32_t>(object->persistent.baseColour >> 24) : -1;
  AdvLog(LogKeyCommand, "[%d]btn_get_alpha  %d, %d", alpha, at.g, at.b);
  AdvSetResult(ctx, alpha);
  return 1;
}

int32_t CmdBtnSetToggle(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t toggle = PopInt(ctx);
  char line[80];
  std::snprintf(line, sizeof(line), "btn_set_toggle  %d, %d, %d", at.g, at.b, toggle);
  if (!CheckOrLine(at, line)) return 1;
  AdvLog(LogKeyCommand, "%s", line);
  if (!ObjectOf(ctx, at)) return 1;
  // The toggle is queued for the one button but stored per group, so the last btn_set_toggle in a
  // group wins and btn_get_toggle on any used button of that group reads it.
  QueueButtonOp(OpButtonToggle, at, static_cast<uint32_t>(toggle));
  GroupOf(ctx, at.g).nToggle = toggle;
  return 1;
}

int32_t CmdBtnGetToggle(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrError(at)) return 0;
  // 0 for an unused entry, even when the group's nToggle is set.
  const int32_t toggle = ObjectOf(ctx, at) ? GroupOf(ctx, at.g).nToggle : 0;
  AdvLog(LogKeyCommand, "[%d]btn_get_toggle  %d, %d", toggle, at.g, at.b);
  AdvSetResult(ctx, toggle);
  return 1;
}

int32_t CmdBtnSetState(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t ctrl = PopInt(ctx);
  const int32_t pos = PopInt(ctx);
  AdvLog(LogKeyCommand, "btn_set_state  %d, %d, %d, %d", at.g, at.b, ctrl, pos);
  // The line is logged before the check, so a rejected call still shows in the log;
  // AdvButtonSetState ignores unused entries and returns 1.
  if (!CheckOrError(at)) return 0;
  return AdvButtonSetState(&ctx->buttonSystem, at.g, at.b, ctrl, pos);
}

int32_t CmdBtnSetHit(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  // Two log formats: the first for an ID out of range, the second for a normal call.
  if (!CheckButtonOrLog(at, "***btn_set_hit %d, %d over ID", "btn_set_hit %d, %d")) return 1;
  if (SpriteRecord* sprite = SpriteOf(ctx, at)) TevButtonSetReaction(GroupOf(ctx, at.g).hButtonSet, sprite);
  return 1;
}

int32_t CmdBtnOnCheck(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrError(at)) return 0;
  int32_t clicked = 0;
  // The reaction is asked of the whole button set with no reaction record: any non-null sprite
  // gives 1, whichever button of the group it is, as long as this entry has a sprite.
  if (SpriteOf(ctx, at)) clicked = TevButtonGetReaction(GroupOf(ctx, at.g).hButtonSet, nullptr) ? 1 : 0;
  AdvLog(LogKeyCommand, "[%d]btn_on_check  %d, %d", clicked, at.g, at.b);
  AdvSetResult(ctx, clicked);
  return 1;
}

// TempMemory cells must lie inside the memory: a script may pass anything.
bool TempCellOk(int32_t cell, int32_t words) { return cell >= 0 && cell <= TempMemorySize - words; }

int32_t CmdBtnGetPos(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t xCell = PopInt(ctx);
  const int32_t yCell = PopInt(ctx);
  if (!GroupOk(at.g)) {
    AdvLog(LogKeyError, "btn_get_pos  %d, %d, over ID", at.g, at.b);
    return 1;
  }
  if (!ButtonOk(at.b)) {
    AdvLog(LogKeyError, "btn_get_pos  %d, %d over ID", at.g, at.b);
    return 1;
  }
  const LayerObject* object = ObjectOf(ctx, at);
  if (!object) return 1;
  // Both cells are checked before either is written, so one bad cell leaves both untouched; -1
  // means that coordinate is not wanted.
  if ((xCell != -1 && !TempCellOk(xCell, 1)) || (yCell != -1 && !TempCellOk(yCell, 1))) {
    AdvLog(LogKeyError, "btn_get_pos  %d, %d : cell %d, %d outside the memory", at.g, at.b, xCell, yCell);
    return 1;
  }
  int32_t x = 0;
  int32_t y = 0;
  // The position comes from AdvLayerObjectButtonPosition, not straight from basePosition.
  AdvLayerObjectButtonPosition(*object, &x, &y);
  if (xCell != -1) ctx->tempMemory[xCell] = x;
  if (yCell != -1) ctx->tempMemory[yCell] = y;
  return 1;
}

// btn_get_wh reports 1 when the six words were written and 0 for any failure.
int32_t CmdBtnGetWh(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t cell = PopInt(ctx);
  if (!GroupOk(at.g)) {
    AdvLog(LogKeyError, "btn_get_wh  %d, %d, over ID", at.g, at.b);
    AdvSetResult(ctx, 0);
    return 1;
  }
  if (!ButtonOk(at.b)) {
    AdvLog(LogKeyError, "btn_set_wh  %d, %d over ID", at.g, at.b);
    AdvSetResult(ctx, 0);
    return 1;
  }
  const LayerObject* object = ObjectOf(ctx, at);
  // The cell must be at most LastSizeCell and leave room for six words, so the accepted range is 0
  // up to the smaller of LastSizeCell and TempMemorySize - 6.
  if (!object || cell > LastSizeCell || !TempCellOk(cell, 6)) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  // Six words: base x, base y, sprite width, sprite height, image width, image height.
  int32_t* out = &ctx->tempMemory[cell];
  out[0] = object->persistent.basePosition.x;
  out[1] = object->persistent.basePosition.y;
  out[2] = info.width;
  out[3] = info.height;
  out[4] = info.imageWidth;
  out[5] = info.imageHeight;
  AdvSetResult(ctx, 1);
  return 1;
}

// ---- Sliders ----

int32_t CmdBtnSlideGet(ScriptContext* ctx) {
  // Operands: the range max, the axis (0 horizontal, 1 vertical) and a snap switch that only the
  // vertical axis uses.
  const GroupButton at = PopGroupButton(ctx);
  const int32_t max = PopInt(ctx);
  const int32_t axis = PopInt(ctx);
  const int32_t snap = PopInt(ctx);
  if (!CheckOrNamedLine(at, "btn_slide_get")) return 1;
  LayerObject* object = ObjectOf(ctx, at);
  // Any other axis value returns without setting a result.
  if (!object || (axis != 0 && axis != 1)) return 1;
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  LayerPersistent& p = object->persistent;
  const bool horizontal = axis == 0;
  const int32_t mouse = horizontal ? TevInputGetMouseX() : TevInputGetMouseY();
  // With no mouse position the current offset is reported and nothing is stored.
  if (mouse == -1) {
    AdvSetResult(ctx, horizontal ? p.offsetPosition.x : p.offsetPosition.y);
    return 1;
  }
  const int32_t cell = horizontal ? info.width : info.height;
  const int32_t base = horizontal ? p.basePosition.x : p.basePosition.y;
  // The value is the mouse less half the sprite cell less the base, clamped to 0..max: mouse 300,
  // width 40, base 200 gives 80, and with max 50 it becomes 50. The 64-bit sum cannot overflow;
  // with a negative max the result is max.
  int64_t v = int64_t{mouse} - (cell >> 1) - base;
  if (v < 0) v = 0;
  if (v > max) v = max;
  const int32_t value = static_cast<int32_t>(v);
  // The script gets the unsnapped value; only the stored offset snaps.
  AdvSetResult(ctx, value);
  int32_t offset = value;
  if (!horizontal && snap != 0) {
    // Snapping puts the offset on the grid of one hundredth of the range.
    const int32_t range = std::max(max, 100);
    const int32_t step = range / 100;
    if (value != range && step > 0) offset = value - value % step;
  }
  // Integer and float offsets are kept equal on the axis that moved; the other axis is untouched.
  if (horizontal) {
    p.offsetPosition.x = offset;
    p.offsetFloatPosition.x = static_cast<float>(offset);
  } else {
    p.offsetPosition.y = offset;
    p.offsetFloatPosition.y = static_cast<float>(offset);
  }
  return 1;
}

// btn_slide_set places the slider at a percentage of max; here any axis but 0 counts as vertical,
// unlike btn_slide_get, which ignores other values.
int32_t CmdBtnSlideSet(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t max = PopInt(ctx);
  const int32_t axis = PopInt(ctx);
  const int32_t percent = PopInt(ctx);
  if (!CheckOrNamedLine(at, "btn_slide_set")) return 1;
  LayerObject* object = ObjectOf(ctx, at);
  if (!object) return 1;
  // The 64-bit product cannot overflow and the division truncates toward zero, so max 150 and
  // percent 33 give offset 49 while the float offset is 49.5.
  const int32_t offset = static_cast<int32_t>(int64_t{max} * percent / 100);
  const float offsetFloat = static_cast<float>(percent) * static_cast<float>(max) / 100.0f;
  LayerPersistent& p = object->persistent;
  if (axis == 0) {
    p.offsetPosition.x = offset;
    p.offsetFloatPosition.x = offsetFloat;
  } else {
    p.offsetPosition.y = offset;
    p.offsetFloatPosition.y = offsetFloat;
  }
  return 1;
}

int32_t CmdBtnSlideBegin(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrNamedLine(at, "btn_slide_begin")) return 1;
  if (!ObjectOf(ctx, at)) return 1;
  const bool held = TevInputGetKeyOn() & ClickKey;
  const bool released = TevInputGetKeyPull() & ClickKey;
  // 1 when the key is up or was let go this frame; 0 means a drag is under way. The flag is per
  // group, so btn_slide_begin must precede btn_slide_end on a button of the same group.
  GroupOf(ctx, at.g).bSlideReleased = (!held || released) ? 1 : 0;
  return 1;
}

int32_t CmdBtnSlideEnd(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrNamedLine(at, "btn_slide_end")) return 1;
  if (!ObjectOf(ctx, at)) return 1;
  ButtonGroup& group = GroupOf(ctx, at.g);
  // The drag ends when the key is let go this frame or btn_slide_begin already saw it up;
  // otherwise the result is 0 and the script yields, to call btn_slide_end again next frame.
  if (!(TevInputGetKeyPull() & ClickKey) && group.bSlideReleased == 0) {
    AdvSetResult(ctx, 0);
    ctx->code.yield = 1;  // the drag goes on: the rest of the frame is given up
    return 1;
  }
  // The flag stays 1, so later btn_slide_end calls return -1 at once until a new btn_slide_begin
  // clears it.
  group.bSlideReleased = 1;
  AdvSetResult(ctx, -1);
  return 1;
}

// ---- Words of an entry ----

int32_t CmdBtnLink(ScriptContext* ctx) {
  // btn_link takes a group and two buttons as three plain words, not as a group-button pair.
  const int32_t g = PopInt(ctx);
  const int32_t b1 = PopInt(ctx);
  const int32_t b2 = PopInt(ctx);
  AdvLog(LogKeyCommand, "btn_link  %d, %d, %d", g, b1, b2);
  // Both pairs are checked before any write; each side is written only if its entry is used, and
  // b1 == b2 links a button to itself.
  if (!CheckOrError({g, b1}) || !CheckOrError({g, b2})) return 0;
  if (ObjectOf(ctx, {g, b1})) EntryOf(ctx, {g, b1}).nLink = b2;
  if (ObjectOf(ctx, {g, b2})) EntryOf(ctx, {g, b2}).nLink = b1;
  return 1;
}

// btn_get_link and btn_get_tips: a word of a used entry.
int32_t EntryWord(ScriptContext* ctx, int32_t ButtonEntry::*field, const char* name) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrError(at)) return 0;
  if (!ObjectOf(ctx, at)) return 1;
  // The field is a pointer to member, so one body reads nLink or nTips; an unused entry returns 1
  // without setting a result.
  const int32_t value = EntryOf(ctx, at).*field;
  AdvLog(LogKeyCommand, "%s  %d(%d, %d)", name, value, at.g, at.b);
  AdvSetResult(ctx, value);
  return 1;
}

int32_t CmdBtnGetLink(ScriptContext* ctx) { return EntryWord(ctx, &ButtonEntry::nLink, "btn_get_link"); }

int32_t CmdBtnSetTips(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const int32_t tips = PopInt(ctx);
  AdvLog(LogKeyCommand, "btn_set_tips  %d(%d, %d)", at.g, at.b, tips);
  if (!CheckOrError(at)) return 0;
  // Tips are stored only on a used entry; an unused one keeps its old word.
  if (ObjectOf(ctx, at)) EntryOf(ctx, at).nTips = tips;
  return 1;
}

int32_t CmdBtnGetTips(ScriptContext* ctx) { return EntryWord(ctx, &ButtonEntry::nTips, "btn_get_tips"); }

// ---- Roles ----

// s 4, 8, 9, 10: the role of a used button, with its priority change.
void GiveRole(ScriptContext* ctx, int32_t g, int32_t b, int32_t* role, int32_t priority, const char* error,
              bool keepOnError) {
  // A negative number, such as -1 for no button, is stored as it is without any sprite check.
  if (b < 0) {
    *role = b;
    return;
  }
  // A number out of range is handled like an entry without a sprite.
  SpriteRecord* sprite = ButtonOk(b) ? SpriteOf(ctx, {g, b}) : nullptr;
  if (!sprite) {
    AdvLog(LogKeyError, "%s", error);
    // Only BTN_STYLE_VOICE2 keeps the number when the button has no sprite; NAME and REC leave the
    // slot as it was.
    if (keepOnError) *role = b;
    return;
  }
  *role = b;
  // A priority of 0 leaves the sprite's priority as it is, which is how BTN_STYLE_REC2 differs
  // from BTN_STYLE_REC.
  if (priority) TevSpriteChangePriority(sprite, priority);
}

int32_t CmdBtnExpansion(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  const int32_t b = PopInt(ctx);
  const int32_t style = PopInt(ctx);
  if (!GroupOk(g)) {
    AdvLog(LogKeyError, "error : btn_expansion %d %d over ID", g, b);
    return 1;
  }
  AdvLog(LogKeyCommand, "btn_expansion %d, %d, %d", g, b, style);
  // nStyle is indexed by the StyleSlot constants; each role holds one button number per group.
  int32_t* roles = GroupOf(ctx, g).nStyle;
  switch (style) {
    // SKIP, VOICE and AUTO store the number unchecked; AdvButtonStyleButton in button_group.cpp
    // treats a number outside the entry range as no button when it is read.
    case BTN_STYLE_SKIP:
      roles[StyleSlotSkip] = b;
      return 1;
    case BTN_STYLE_VOICE:
      roles[StyleSlotVoice] = b;
      return 1;
    case BTN_STYLE_AUTO:
      roles[StyleSlotAuto] = b;
      return 1;
    case BTN_STYLE_NAME:
      GiveRole(ctx, g, b, &roles[StyleSlotName], NamePriority, "error : btn_expansion BTN_STYLE_NAME", false);
      return 1;
    case BTN_STYLE_REC:
    case BTN_STYLE_REC2:
      // REC and REC2 share one slot; only REC changes the sprite's priority.
      GiveRole(ctx, g, b, &roles[StyleSlotRec], style == BTN_STYLE_REC ? NamePriority : 0,
               "error : btn_expansion BTN_STYLE_REC/REC2", false);
      return 1;
    case BTN_STYLE_VOICE2:
      GiveRole(ctx, g, b, &roles[StyleSlotVoice2], Voice2Priority, "error : btn_expansion BTN_STYLE_VOICE2", true);
      return 1;
    // An unknown style returns 0 after logging, unlike the other errors of this command, which
    // return 1.
    default:
      AdvLog(LogKeyError, "error : btn_expansion");
      return 0;
  }
}

// ---- Animations ----

int32_t CmdBtnSetAnim(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t start = PopInt(ctx);
  if (!GroupOk(at.g) || !ButtonOk(at.b)) {
    // On a bad ID the log shows the name's reference number, not its text.
    AdvLog(LogKeyError, "***btn_set_anim %d, %d, %d, %d over ID", at.g, at.b, static_cast<int32_t>(name.reference),
           start);
    return 1;
  }
  AdvLog(LogKeyCommand, "btn_set_anim %d, %d, %s, %d", at.g, at.b, name.text, start);
  LayerObject* object = ObjectOf(ctx, at);
  if (!object) return 1;
  // Any earlier animation is released first, so the object holds at most one.
  if (object->animeIndex) AdvAnimeRelease(object->animeIndex);
  AdvAnimeLoad(name.text, object);
  // A failed load leaves animeIndex at 0, and nothing is started.
  if (!object->animeIndex) return 1;
  // A nonzero start queues OpAnimeStart so the animation starts when the layer op queue runs; 0
  // starts it immediately.
  if (start != 0) {
    PendingLayerOp op{};
    op.code = OpAnimeStart;
    op.params[0] = static_cast<uint32_t>(object->animeIndex);
    AdvLayerOpQueue(&op);
  } else {
    AdvAnimeStart(object->animeIndex);
  }
  return 1;
}

int32_t CmdBtnAnimClear(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckButtonOrLog(at, "***btn_anim_clear %d, %d over ID", "btn_anim_clear %d, %d")) return 1;
  if (LayerObject* object = ObjectOf(ctx, at))
    if (object->animeIndex && AdvAnimeInUse(object->animeIndex)) AdvAnimeRelease(object->animeIndex);
  return 1;
}

int32_t CmdBtnAnimeIs(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrError(at)) return 0;
  const LayerObject* object = ObjectOf(ctx, at);
  if (!object) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  // An index of 0 counts as not in use.
  const bool inUse = object->animeIndex && AdvAnimeInUse(object->animeIndex);
  AdvLog(LogKeyCommand, "btn_anime_is  %d, %d %s", at.g, at.b, inUse ? "TRUE" : "FALSE");
  AdvSetResult(ctx, inUse ? 1 : 0);
  return 1;
}

int32_t CmdBtnAnimeGetStatus(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrError(at)) return 0;
  const LayerObject* object = ObjectOf(ctx, at);
  if (!object) return 1;
  // 0 when the object has no animation; otherwise the state AdvAnimeState reports.
  const int32_t state = object->animeIndex ? AdvAnimeState(object->animeIndex) : 0;
  AdvLog(LogKeyCommand, "btn_anime_get_status  %d, %d %d", at.g, at.b, state);
  AdvSetResult(ctx, state);
  return 1;
}

int32_t CmdBtnAnimeFinish(ScriptContext* ctx) {
  const GroupButton at = PopGroupButton(ctx);
  if (!CheckOrError(at)) return 0;
  AdvLog(LogKeyCommand, "btn_anime_finish  %d, %d", at.g, at.b);
  LayerObject* object = ObjectOf(ctx, at);
  // With no running animation there is nothing to finish and no result is set.
  if (!object || !object->animeIndex || !AdvAnimeInUse(object->animeIndex)) return 1;
  // Finishing drops what the animation did, also what it asked to keep: the
  // button returns to where the script put it.
  AdvAnimeRecordAt(object->animeIndex)->running = 1;
  AdvAnimeRelease(object->animeIndex);
  return 1;
}

// ---- Child links ----

int32_t CmdBtnSetChild(ScriptContext* ctx) {
  const int32_t g = PopInt(ctx);
  const int32_t parent = PopInt(ctx);
  const int32_t child = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  // parent -1 removes the child link; the child must always be a valid button number.
  if (!GroupOk(g) || !ButtonOk(child) || (parent != -1 && !ButtonOk(parent))) {
    AdvLog(LogKeyError, "btn_set_child  ArgumentOutOfRange Error: grp=%d parent=%d child=%d", g, parent, child);
    return 1;
  }
  // The link slot is ButtonEntryTotal * g + child, the same numbering the object pool uses after
  // ButtonObjectBase.
  ButtonChildLink* link = AdvButtonChildLinkAt(ButtonEntryTotal * g + child);
  if (parent == -1) {
    *link = ButtonChildLink{};
    return 1;
  }
  // The child is addressed by its pool index, the one AdvButtonPoolIndex gives for the entry.
  LayerObject* object = AdvLayerObjectAt(AdvButtonPoolIndex(g, child));
  link->pChild = object;
  // The parent is stored as an image number; AdvButtonChildCompose maps it back to a pool index on
  // each compose and skips 0.
  link->nParentImage = static_cast<uint32_t>(AdvButtonImageNo(g, parent));
  // x and y go into the offset position, leaving the child's base position as the script set it.
  object->persistent.offsetPosition.x = x;
  object->persistent.offsetPosition.y = y;
  object->persistent.offsetFloatPosition.x = static_cast<float>(x);
  object->persistent.offsetFloatPosition.y = static_cast<float>(y);
  return 1;
}

}  // namespace

// Binds the 29 one-button handlers of group 0x08 to their Command values in the CommandGroupTable.
void AdvButtonEntryCommandsBind() {
  AdvCommandBind(Command::btn_hide, CmdBtnHide);
  AdvCommandBind(Command::btn_show, CmdBtnShow);
  AdvCommandBind(Command::btn_set_pos, CmdBtnSetPos);
  AdvCommandBind(Command::btn_set_rect, CmdBtnSetRect);
  AdvCommandBind(Command::btn_slide_get, CmdBtnSlideGet);
  AdvCommandBind(Command::btn_slide_set, CmdBtnSlideSet);
  AdvCommandBind(Command::btn_slide_begin, CmdBtnSlideBegin);
  AdvCommandBind(Command::btn_slide_end, CmdBtnSlideEnd);
  AdvCommandBind(Command::btn_set_toggle, CmdBtnSetToggle);
  AdvCommandBind(Command::btn_get_pos, CmdBtnGetPos);
  AdvCommandBind(Command::btn_enable, CmdBtnEnable);
  AdvCommandBind(Command::btn_set_alpha, CmdBtnSetAlpha);
  AdvCommandBind(Command::btn_expansion, CmdBtnExpansion);
  AdvCommandBind(Command::btn_set_anim, CmdBtnSetAnim);
  AdvCommandBind(Command::btn_set_hit, CmdBtnSetHit);
  AdvCommandBind(Command::btn_anim_clear, CmdBtnAnimClear);
  AdvCommandBind(Command::btn_link, CmdBtnLink);
  AdvCommandBind(Command::btn_set_state, CmdBtnSetState);
  AdvCommandBind(Command::btn_get_link, CmdBtnGetLink);
  AdvCommandBind(Command::btn_set_tips, CmdBtnSetTips);
  AdvCommandBind(Command::btn_get_tips, CmdBtnGetTips);
  AdvCommandBind(Command::btn_anime_is, CmdBtnAnimeIs);
  AdvCommandBind(Command::btn_anime_get_status, CmdBtnAnimeGetStatus);
  AdvCommandBind(Command::btn_anime_finish, CmdBtnAnimeFinish);
  AdvCommandBind(Command::btn_get_alpha, CmdBtnGetAlpha);
  AdvCommandBind(Command::btn_on_check, CmdBtnOnCheck);
  AdvCommandBind(Command::btn_get_toggle, CmdBtnGetToggle);
  AdvCommandBind(Command::btn_get_wh, CmdBtnGetWh);
  AdvCommandBind(Command::btn_set_child, CmdBtnSetChild);
}

}  // namespace adv
