// The message window settings commands of group 0x02: creation and release,
// geometry, base image and status icons, text and visual-novel modes, text
// speed, colours and layout, show and hide, read bits and the window's
// switches. Arguments in push order (popped last first):
//
//   0x020000 text_init (ruby size, name y, name x, height, width, y, x, font size)
//   0x020001 text_set_icon (y, x, image, n)        0x020003 text_hide (yield)
//   0x020004 text_show (yield)                     0x020005 text_set_btn (g)
//   0x020006 text_uninit                           0x020007 text_set_rect (cell h, cell w, h, w, which)
//   0x020008 text_clear                            0x020009 text_set_time (speed)
//   0x02000a text_get_time                         0x02000b text_window_set_alpha (store, alpha)
//   0x02000c text_voice_play (flag)                0x02000d text_reveal_all
//   0x02000e text_set_icon_animation_time (time, n)
//   0x020015 is_text_visible                       0x020016 text_set_base (store, y, x, image)
//   0x020017 enable_voice_cut (on)                 0x020018 is_voice_cut
//   0x020019 text_time_check_start (h, w, y, x, text)
//   0x02001a text_time_check_end                   0x02001b text_time_check_reset
//   0x02001c text_set_color (effect colour, colour, name, n)
//   0x02001d text_redraw                           0x02001e set_text_mode (mode)
//   0x02001f text_init_visualnovelmode (h, w, y, x)
//   0x020020 text_set_icon_mode (mode)             0x020021 text_vn_br
//   0x020022 enable_history (on)                   0x020023 get_text (text var, voice var, name var)
//   0x02002f text_animation_set_mode (spaceskip, fade, type)
//   0x020030 text_set_async_voice (on)             0x020031 text_set_paint_color (colour)
//   0x020032 text_set_line_interval (height offset, width offset, interval)
//   0x020033 text_set_priority (priority)          0x020035 text_is_read (text)
//   0x020036 text_set_read (text)                  0x020037 text_set_external (on)
//   0x020038 text_set_read_flag (on)               0x020039 text_clear_save_text
//   0x02003a text_set_quick_advance (on)           0x02003b text_get_quick_advance
//   0x02003c text_set_char_spacing (pixels)        0x02003d text_set_wrap_mode (mode)
//   0x020040 text_get_state                        0x020041 text_wait_clear
//   0x020042 text_set_read_color (effect colour, colour, on)
//
// An icon number outside 0-2, a group outside 0-15, a text mode outside 0-2
// and an icon mode outside 0-1 are logged and change nothing.
//
// Game thread (and the work-thread interpreter under RenderLock).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "interface/button_state.h"
#include "interface/select.h"
#include "presentation/anime.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "shell/program_values.h"
#include "text/backlog.h"
#include "text/message_commands.h"
#include "text/message_window.h"
#include "text/voice.h"

namespace adv {

// Binds the message display commands; AdvMessageCommandsBind calls it before it binds the settings
// commands of this file.
void AdvMessageDisplayCommandsBind();

namespace {

// Priority of the window's base image; icon n (0-2) is loaded at BasePriority - (n + 1), so icon 0
// gets 4870 and icon 2 gets 4868.
constexpr int32_t BasePriority = 4871;
// text_set_time replaces any speed outside 0-100 with this value: 150 and -5 both become 100,
// while 0 and 100 stay as given.
constexpr int32_t DefaultTextSpeed = 100;
// The top four bits of a variable reference; get_text needs them equal to StringRefBit and clears
// them to get the string register index.
constexpr uint32_t StringRefMask = 0xF0000000u;
// Slots 0-15 of the start task's name colour table; text_set_color rejects any other n.
constexpr int32_t NameColourCount = 16;
// Text modes 0-2 that set_text_mode accepts.
constexpr int32_t TextModeCount = 3;
// A reveal length beyond the end of the text: everything shows.
constexpr int32_t RevealAllMargin = 64;

// True when any of SkipFastForwardBits is set in the skip mask; hide, show and clear skip their
// drawing then.
bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

// A null object gives a null sprite, so callers test a single pointer.
SpriteRecord* SpriteOf(const LayerObject* object) { return object ? object->hSprite : nullptr; }

// False (after the log line) while the window has not been set up.
bool WindowReady(ScriptContext* ctx, const char* name) {
  if (ctx->messageWindow.bWindowInit) return true;
  AdvLog(LogKeyError, "text initialize error : %s", name);
  return false;
}

// Stores value as the command's result and returns 1, the success code, so getters end in one
// call.
int32_t Result(ScriptContext* ctx, int32_t value) {
  AdvSetResult(ctx, value);
  return 1;
}

// Clears the object's sprite to the layout paint colour; a null object or a null sprite does
// nothing.
void Paint(const LayerObject* object) {
  if (SpriteRecord* sprite = SpriteOf(object)) TevSpritePaint(sprite, nullptr, TextLayout.paintColor);
}

// Loads a window image into system object n: graphic.dat's record applied,
// base values from the sprite, at (x, y) or the sprite's own place when both
// are 0x0FFFFFFF. Null (nothing kept) when the image cannot be loaded.
LayerObject* LoadWindowImage(ScriptContext* ctx, int32_t n, const FileNameArg& image, int32_t x, int32_t y,
                             int32_t width, int32_t height, int32_t priority) {
  // Zero-filled so the record passed on is empty when graphic.dat has no entry for the image
  // (found false).
  GraphicRecord record{};
  const bool found = AdvGraphicFind(image.text, &record) != 0;
  // The object exists before its sprite; a failed load releases it at once, so no empty system
  // object is left behind.
  LayerObject* object = AdvLayerObjectCreate(ObjectKindSystem, n);
  if (!object) return nullptr;
  object->hSprite = AdvSpriteLoadThreadSafe(LayerImageFile(image, found, record).text, width, height, priority);
  if (!object->hSprite) {
    AdvLayerObjectReleaseNow(object);
    return nullptr;
  }
  SpriteInfo info{};
  TevSpriteGetInfo(object->hSprite, &info);
  // Base values come from the loaded sprite's info and the graphic record.
  LayerObjectInitialValues(object, info, record);
  // The sprite's own place replaces the position only when both coordinates are the no-operand
  // value; if only one is, both are used as given.
  if (x == int32_t(NoOperand) && y == int32_t(NoOperand)) {
    x = int32_t(info.x);
    y = int32_t(info.y);
  }
  LayerObjectSetBasePosition(object, x, y, 0, float(x), float(y));
  LayerObjectSetName(object, image);
  AdvGraphicApply(object, &record, 0xFFFFFFFFu);
  // A new image follows the window's current visibility.
  TevSpriteViewCtrl(object->hSprite, ctx->messageWindow.bVisible);
  return object;
}

// The animation is released before the object whose sprite it drives; both pointers are nulled, so
// a second call or a later load starts clean.
void ReleaseIcon(MessageWindowIcon& icon) {
  if (icon.animation) TevAnimationRelease(icon.animation);
  icon.animation = nullptr;
  if (icon.object) AdvLayerObjectRelease(icon.object);
  icon.object = nullptr;
}

// Arguments are popped in reverse of their push order; the command's result is
// AdvTextWindowInit's, and the call is logged whatever it returned.
int32_t CmdTextInit(ScriptContext* ctx) {
  const int32_t fontSize = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const int32_t nameX = PopInt(ctx);
  const int32_t nameY = PopInt(ctx);
  const int32_t rubySize = PopInt(ctx);
  const int32_t made =
      AdvTextWindowInit(ctx, &ctx->messageWindow, fontSize, x, y, width, height, nameX, nameY, rubySize);
  AdvLog(LogKeyCommand, "text_init %d, %d, %d, %d, %d, %d, %d, %d", fontSize, x, y, width, height, nameX, nameY,
         rubySize);
  return made;
}

// All four arguments are popped before the window check, so the command takes them off the stack
// even when it fails.
int32_t CmdTextSetIcon(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const FileNameArg image = PopFileName(ctx, MarkAccess::Yes);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  if (!WindowReady(ctx, "text_set_icon")) return 0;
  AdvLog(LogKeyCommand, "text_set_icon %d, %s, %d, %d", n, image.text, x, y);
  // An icon number outside the range is logged and returns 1, so the script carries on with
  // nothing changed.
  if (n < 0 || n >= IconCount) {
    AdvLog(LogKeyError, "text_set_icon : icon %d out of range", n);
    return 1;
  }
  MessageWindowIcon& icon = ctx->messageWindow.icons[n];
  // The old icon goes before the load; a failed load leaves the slot empty and returns 0.
  ReleaseIcon(icon);
  // Icons use system objects 1-3, since object 0 is the base image.
  icon.object = LoadWindowImage(ctx, n + 1, image, x, y, 0, 0, BasePriority - (n + 1));
  if (!icon.object) return 0;
  // A new icon starts hidden whatever the window's visibility.
  TevSpriteViewCtrl(icon.object->hSprite, 0);
  icon.animation = TevAnimation(icon.object->hSprite, 1, 100);
  return 1;
}

int32_t CmdTextHide(ScriptContext* ctx) {
  const int32_t yield = PopInt(ctx);
  MessageWindow& window = ctx->messageWindow;
  // Unlike text_show, a window that is not set up is passed over silently with success; a
  // fast-forward also skips the hide, though yield is already popped.
  if (FastForward() || !window.bWindowInit) return 1;
  // The choice display is hidden together with the window.
  AdvSelectSetVisible(&ctx->selectState, 0);
  AdvTextWindowShow(&window, 0);
  // A non-zero yield argument sets the code's yield flag after the window is hidden.
  if (yield) ctx->code.yield = 1;
  AdvLog(LogKeyCommand, "text_hide %d", yield);
  return 1;
}

int32_t CmdTextShow(ScriptContext* ctx) {
  const int32_t yield = PopInt(ctx);
  // The fast-forward check comes first, so during a fast-forward the command succeeds even without
  // a window; otherwise a missing window is an error returning 0.
  if (FastForward()) return 1;
  if (!WindowReady(ctx, "_text_show")) return 0;
  AdvSelectSetVisible(&ctx->selectState, 1);
  AdvTextWindowShow(&ctx->messageWindow, 1);
  if (yield) ctx->code.yield = 1;
  AdvLog(LogKeyCommand, "text_show %d", yield);
  return 1;
}

int32_t CmdTextSetBtn(ScriptContext* ctx) {
  const int32_t group = PopInt(ctx);
  if (!WindowReady(ctx, "text_set_btn")) return 0;
  AdvLog(LogKeyCommand, "text_set_btn %d", group);
  // A group outside 0 to ButtonGroupCount - 1 is logged and returns 1; a valid group becomes the
  // window's button group and is unlocked.
  if (group < 0 || group >= ButtonGroupCount) {
    AdvLog(LogKeyError, "text_set_btn : group %d out of range", group);
    return 1;
  }
  ctx->messageWindow.nButtonGroup = group;
  ctx->buttonSystem.groups[group].bLock = 0;
  return 1;
}

int32_t CmdTextUninit(ScriptContext* ctx) {
  if (!WindowReady(ctx, "text_uninit")) return 0;
  // The panel and its icons stay on screen for the scene's transition: the
  // next run releases them.
  AdvTextWindowUninit(&ctx->messageWindow);
  return 1;
}

int32_t CmdTextSetRect(ScriptContext* ctx) {
  const int32_t which = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  const int32_t cellWidth = PopInt(ctx);
  const int32_t cellHeight = PopInt(ctx);
  if (!WindowReady(ctx, "text_set_rect")) return 0;
  MessageWindow& window = ctx->messageWindow;
  LayerObject* object;
  // which 0 is the base image and 1 to IconCount is icon which - 1 (1 is icon 0); any other value
  // is logged and fails with 0.
  if (which == 0)
    object = window.pBaseObject;
  else if (which >= 1 && which <= IconCount)
    object = window.icons[which - 1].object;
  else {
    AdvLog(LogKeyError, "text_set_rect : invalid param");
    return 0;
  }
  // A slot with no object or sprite changes nothing but still returns 1; the rectangle is set from
  // the sprite's origin.
  if (SpriteRecord* sprite = SpriteOf(object)) {
    const TevRect rect{0, 0, width, height};
    TevSpriteSetRect(sprite, &rect);
    TevSpriteSetOffsetRect(sprite, cellWidth, cellHeight);
  }
  return 1;
}

int32_t CmdTextClear(ScriptContext* ctx) {
  if (!WindowReady(ctx, "text_clear")) return 0;
  MessageWindow& window = ctx->messageWindow;
  // During a fast-forward the sprites are not cleared, but the text state below always is.
  if (!FastForward()) {
    Paint(window.pNameObject);
    Paint(window.pTextObject);
  }
  std::memset(window.szName, 0, sizeof(window.szName));
  std::memset(window.szText, 0, sizeof(window.szText));
  std::memset(window.szVoice, 0, sizeof(window.szVoice));
  window.nName = window.nText = 0;
  window.dwState = 0;
  window.nRevealLength = 0;
  window.dwFlags = 0;
  // The visual-novel page and its pen and icon places are cleared only in text mode 1.
  if (window.nTextMode == 1) {
    Paint(window.pPageObject);
    window.bPageName = 0;
    window.nPageX = window.nPageY = window.nPageIconX = window.nPageIconY = 0;
    std::memset(window.szPage, 0, sizeof(window.szPage));
  }
  AdvLog(LogKeyCommand, "text_clear");
  return 1;
}

int32_t CmdTextSetTime(ScriptContext* ctx) {
  const int32_t speed = PopInt(ctx);
  // Without start task data the speed is dropped; the command is not logged.
  if (StartTaskData* start = AdvGetStartTaskData())
    start->settings.textSpeed = speed < 0 || speed > DefaultTextSpeed ? DefaultTextSpeed : speed;
  return 1;
}

int32_t CmdTextGetTime(ScriptContext* ctx) {
  StartTaskData* start = AdvGetStartTaskData();
  // Reads 0 when there is no start task data.
  const int32_t speed = start ? start->settings.textSpeed : 0;
  AdvLog(LogKeyCommand, "text_get_time [%d]", speed);
  return Result(ctx, speed);
}

int32_t CmdTextWindowSetAlpha(ScriptContext* ctx) {
  const int32_t alpha = PopInt(ctx);
  const int32_t store = PopInt(ctx);
  if (!WindowReady(ctx, "text_window_set_alpha")) return 0;
  // The alpha is stored in the settings only when store is non-zero and start task data exists;
  // the window below changes either way.
  if (store)
    if (StartTaskData* start = AdvGetStartTaskData()) start->settings.messageWindowAlpha = alpha;
  LayerObject* base = ctx->messageWindow.pBaseObject;
  if (base) {
    uint32_t& colour = base->persistent.baseColour;
    // Only the low byte of alpha replaces the colour's top byte: alpha 0x180 on colour 0x12345678
    // gives 0x80345678.
    colour = (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) & 0xFF) << 24;
    // The offset colour is reset, so only the base colour's new alpha applies.
    base->persistent.offsetColour = Colour16{};
  }
  // With no base image the line is logged under the error key, yet the command returns 1.
  AdvLog(base ? LogKeyCommand : LogKeyError, "text_window_set_alpha %d, %d", alpha, store);
  return 1;
}

int32_t CmdTextVoicePlay(ScriptContext* ctx) {
  const int32_t flag = PopInt(ctx);
  if (!WindowReady(ctx, "text_voice_play")) return 0;
  MessageWindow& window = ctx->messageWindow;
  // Any voice call is ended, voices are released and background voice is paused before the
  // window's stored voice is played.
  AdvVoiceCallEnd(ctx);
  AdvVoiceRelease(&ctx->soundState, -1);
  AdvBgvPauseForVoice(&ctx->soundState, nullptr);
  // Any non-zero flag is passed on as 1.
  AdvVoicePlay(&ctx->soundState, 0, window.szVoice, flag ? 1 : 0, 0, 1);
  AdvLog(LogKeyCommand, "text_voice_play %d : %s", flag, window.szVoice);
  return 1;
}

int32_t CmdTextRevealAll(ScriptContext* ctx) {
  // Sets the flag only: there is no window check and no log line.
  ctx->messageWindow.bRevealAll = 1;
  return 1;
}

int32_t CmdTextSetIconAnimationTime(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  // An icon number outside the range returns 1 silently and is checked before the window, so it
  // succeeds even without a window.
  if (n < 0 || n >= IconCount) return 1;
  if (!WindowReady(ctx, "text_set_icon_animation_time")) return 0;
  TevAnimationSetTime(ctx->messageWindow.icons[n].animation, static_cast<uint32_t>(time));
  AdvLog(LogKeyCommand, "text_set_icon_animation_time %d, %d", n, time);
  return 1;
}

int32_t CmdIsTextVisible(ScriptContext* ctx) {
  // The result is set before the window check, so a window that is not set up still leaves
  // bVisible as the result while the command returns 0.
  AdvSetResult(ctx, ctx->messageWindow.bVisible);
  return WindowReady(ctx, "is_text_visible") ? 1 : 0;
}

int32_t CmdTextSetBase(ScriptContext* ctx) {
  const FileNameArg image = PopFileName(ctx, MarkAccess::Yes);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t store = PopInt(ctx);
  if (!WindowReady(ctx, "text_set_base")) return 0;
  AdvLog(LogKeyCommand, "text_set_base %s, %d, %d, %d", image.text, x, y, store);
  MessageWindow& window = ctx->messageWindow;
  // The old base is released at once, unlike icons, which go through AdvLayerObjectRelease.
  if (window.pBaseObject) AdvLayerObjectReleaseNow(window.pBaseObject);
  window.pBaseObject = nullptr;
  int32_t width = 0, height = 0;
  // The base image is loaded at the screen's size.
  LayerScreenSize(&width, &height);
  window.pBaseObject = LoadWindowImage(ctx, 0, image, x, y, width, height, BasePriority);
  if (!window.pBaseObject) return 0;
  // The image reference is stored in the settings only after a successful load and only with start
  // task data.
  if (store)
    if (StartTaskData* start = AdvGetStartTaskData())
      start->settings.messageWindowBase = static_cast<int32_t>(image.reference);
  const int32_t anime = window.pBaseObject->animeIndex;
  // A base image whose animation waits for its start is started here.
  if (anime && AdvAnimeState(anime) == AnimeStateWaitingForStart) AdvAnimeStart(anime);
  return 1;
}

int32_t CmdEnableVoiceCut(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  ctx->soundState.voiceCut = static_cast<uint32_t>(on);
  AdvLog(LogKeyCommand, "enable_voice_cut %d", on);
  return 1;
}

int32_t CmdIsVoiceCut(ScriptContext* ctx) {
  // Reports the voice cut setting as the result.
  const int32_t on = static_cast<int32_t>(ctx->soundState.voiceCut);
  AdvLog(LogKeyCommand, "[%d]is_voice_cut", on);
  return Result(ctx, on);
}

int32_t CmdTextTimeCheckStart(ScriptContext* ctx) {
  // The text argument holds up to a full message text after its header.
  const TextArg<TextArgHeaderSize + MessageTextSize> text = PopText<TextArgHeaderSize + MessageTextSize>(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  // Shown glyphs from earlier text are dropped before the task lays out its own.
  ShownGlyphList.clear();
  MessageWindow& window = ctx->messageWindow;
  // Any running reveal task is freed first; a failed create leaves the handle null.
  if (window.hTimeCheckTask) TevTaskFree(window.hTimeCheckTask);
  window.hTimeCheckTask = AdvTextTimeCheckCreate(text.text(), x, y, width, height);
  return 1;
}

int32_t CmdTextTimeCheckEnd(ScriptContext* ctx) {
  MessageWindow& window = ctx->messageWindow;
  if (window.hTimeCheckTask) {
    // The handle is nulled after both calls, so a second text_time_check_end does nothing.
    TevTaskFree(window.hTimeCheckTask);
    TevTaskReProcess(window.hTimeCheckTask);
    window.hTimeCheckTask = nullptr;
  }
  return 1;
}

int32_t CmdTextTimeCheckReset(ScriptContext* ctx) {
  TaskRecord* task = ctx->messageWindow.hTimeCheckTask;
  if (!task) return 1;
  auto* data = static_cast<TimeCheckTaskData*>(TevTaskGetTaskData(task));
  // Works only while the task has no pause length and holds a sprite; otherwise it returns 1 with
  // nothing done.
  if (!data || data->pauseLength != 0 || !data->sprite) return 1;
  int32_t width = 0, height = 0;
  if (uint32_t* pixels = TevSpriteLock(data->sprite, &width, &height)) {
    // Clears the alpha of every pixel (0xFF123456 becomes 0x00123456); the count is taken in
    // size_t so width x height cannot overflow int32_t.
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) pixels[i] &= 0x00FFFFFFu;
    TevSpriteUnlock(data->sprite);
  }
  // The reveal is applied again at the task's current front, so only pixels behind it get their
  // alpha back.
  AdvGlyphRevealApply(data->sprite, &data->mask, data->front);
  return 1;
}

int32_t CmdTextSetColor(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  const TextArg<TextArgHeaderSize + 256> name = PopText<TextArgHeaderSize + 256>(ctx);
  const int32_t colour = PopInt(ctx);
  const int32_t effect = PopInt(ctx);
  StartTaskData* start = AdvGetStartTaskData();
  // The range is checked after all four pops and fails with 0; a valid n without start task data
  // is still logged and returns 1.
  if (n < 0 || n >= NameColourCount) {
    AdvLog(LogKeyError, "over : text_set_color %d", n);
    return 0;
  }
  if (start) {
    NameColour& entry = start->settings.nameColours[n];
    // The entry is zero-filled first, so a name cut to sizeof(entry.name) - 1 bytes keeps its
    // terminator.
    entry = NameColour{};
    entry.used = 1;
    entry.textColour = colour;
    entry.effectColour = effect;
    const size_t length = strnlen(name.text(), sizeof(entry.name) - 1);
    std::memcpy(entry.name, name.text(), length);
    entry.nameLength = static_cast<int32_t>(length);
  }
  AdvLog(LogKeyCommand, "text_set_color %d, %s, %06X, %06X", n, name.text(), uint32_t(colour), uint32_t(effect));
  return 1;
}

int32_t CmdTextRedraw(ScriptContext* ctx) {
  MessageWindow& window = ctx->messageWindow;
  // Recording is off while the text is drawn again and is turned back on at the end, set to 1 even
  // if it was off before the command.
  AdvHistoryRecordingSet(&ctx->historyLog, 0);
  ShownGlyphList.clear();
  // With no text nothing is drawn or logged, but recording is still switched back on.
  if (window.nText) {
    window.dwRevealTime = 0;
    if (window.nTextMode == 1) {
      window.dwFlags = MessageClickWait;
      Paint(window.pNameObject);
      Paint(window.pTextObject);
      Paint(window.pPageObject);
      int32_t penX = 0, penY = 0;
      const ColourPair pair{window.dwTextColor, window.dwEffectColor};
      // Text mode 1 draws the whole page again from pen (0, 0) with no mask, so it shows at once;
      // the area height is the game height.
      AdvTextDraw(window.szPage, SpriteOf(window.pPageObject), &penX, &penY, window.nTextWidth,
                  AdvProgramValues().gameHeight, window.nFontSize, window.nRubySize, pair, nullptr);
    } else {
      // The current font colours become the base and current colours, and the font is set back to
      // them after the name and message are drawn.
      TevFontGetColor(&window.dwBaseTextColor, &window.dwBaseEffectColor);
      window.dwTextColor = window.dwBaseTextColor;
      window.dwEffectColor = window.dwBaseEffectColor;
      AdvTextDrawName(ctx, &window);
      AdvTextDrawMessage(ctx, &window);
      TevFontSetColor(window.dwBaseTextColor, window.dwBaseEffectColor);
      // The reveal front goes RevealAllMargin past the reveal length, so all of the redrawn text
      // shows.
      AdvGlyphRevealApply(SpriteOf(window.pTextObject), &window.mask, window.nRevealLength + RevealAllMargin);
    }
    AdvTextPlaceIcons(&window);
    AdvLog(LogKeyCommand, "text_redraw");
  }
  AdvHistoryRecordingSet(&ctx->historyLog, 1);
  return 1;
}

int32_t CmdSetTextMode(ScriptContext* ctx) {
  const int32_t mode = PopInt(ctx);
  // A mode outside 0-2 is logged and returns 1 without a mode change.
  if (mode < 0 || mode >= TextModeCount) {
    AdvLog(LogKeyError, "set_text_mode : mode %d out of range", mode);
    return 1;
  }
  const int32_t made = AdvTextSetMode(ctx, &ctx->messageWindow, mode);
  AdvLog(LogKeyCommand, "set_text_mode %d", mode);
  return made;
}

int32_t CmdTextInitVisualNovelMode(ScriptContext* ctx) {
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t width = PopInt(ctx);
  const int32_t height = PopInt(ctx);
  MessageWindow& window = ctx->messageWindow;
  // The page rectangle is stored as x, y, width, height, and the page text and places are reset;
  // there is no window check.
  window.rcPage[0] = x;
  window.rcPage[1] = y;
  window.rcPage[2] = width;
  window.rcPage[3] = height;
  window.bPageName = 0;
  window.nPageX = window.nPageY = window.nPageIconX = window.nPageIconY = 0;
  std::memset(window.szPage, 0, sizeof(window.szPage));
  AdvLog(LogKeyCommand, "text_init_visualnovelmode %d, %d, %d, %d", x, y, width, height);
  return 1;
}

int32_t CmdTextSetIconMode(ScriptContext* ctx) {
  const int32_t mode = PopInt(ctx);
  // A mode other than 0 or 1 is logged and returns 1 without a change.
  if (mode != 0 && mode != 1) {
    AdvLog(LogKeyError, "text_set_icon_mode : mode %d out of range", mode);
    return 1;
  }
  ctx->messageWindow.nIconMode = mode;
  AdvLog(LogKeyCommand, "text_set_icon_mode %d", mode);
  return 1;
}

int32_t CmdTextVnBr(ScriptContext* ctx) {
  char* page = ctx->messageWindow.szPage;
  // snprintf is bounded by the room left, so a nearly full page takes only part of the tag: at
  // length 4093, only "<b" and the terminator fit.
  const size_t length = strnlen(page, MessageTextSize - 1);
  std::snprintf(page + length, MessageTextSize - length, "%s", "<br>");
  AdvLog(LogKeyCommand, "text_vn_br");
  return 1;
}

int32_t CmdEnableHistory(ScriptContext* ctx) {
  AdvHistoryRecordingSet(&ctx->historyLog, PopInt(ctx) ? 1 : 0);
  return 1;
}

int32_t CmdGetText(ScriptContext* ctx) {
  // Pops run in reverse of push order: name, voice, then text.
  const uint32_t nameVariable = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t voiceVariable = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t textVariable = static_cast<uint32_t>(PopInt(ctx));
  // All three must be string references; otherwise the error is logged and the result is 0, with
  // no register written.
  const bool strings = (nameVariable & StringRefMask) == StringRefBit &&
                       (voiceVariable & StringRefMask) == StringRefBit &&
                       (textVariable & StringRefMask) == StringRefBit;
  if (!strings) {
    AdvLog(LogKeyError, "Get Tex : string型以外の型を指定しました。");
    return Result(ctx, 0);
  }
  const MessageWindow& window = ctx->messageWindow;
  AdvLog(LogKeyCommand, "Get Text %s %s %s", window.szName, window.szVoice, window.szText);
  // A string register holds 2046 bytes and its terminator: longer texts are cut.
  auto copy = [](uint32_t variable, const char* text) {
    // Clearing the reference bits leaves the register index.
    char* target = AdvStringRegister(variable & ~StringRefMask);
    const size_t length = strnlen(text, StringRegisterSize - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
  };
  copy(nameVariable, window.szName);
  copy(voiceVariable, window.szVoice);
  copy(textVariable, window.szText);
  return Result(ctx, 1);
}

int32_t CmdTextAnimationSetMode(ScriptContext* ctx) {
  const int32_t type = PopInt(ctx);
  const int32_t fade = PopInt(ctx);
  const int32_t spaceskip = PopInt(ctx);
  // The three values are passed on as popped, without range checks.
  AdvRevealModeSet(type, fade, spaceskip);
  AdvLog(LogKeyCommand, "text_animation_set_mode [type=%d,fade=%d,spaceskip=%d]", type, fade, spaceskip);
  return 1;
}

int32_t CmdTextSetAsyncVoice(ScriptContext* ctx) {
  // Like the other setters below, it returns the previous value as the result.
  const int32_t previous = TextAsyncVoice;
  TextAsyncVoice = PopInt(ctx);
  return Result(ctx, previous);
}

int32_t CmdTextSetPaintColor(ScriptContext* ctx) {
  const uint32_t previous = TextLayout.paintColor;
  TextLayout.paintColor = static_cast<uint32_t>(PopInt(ctx));
  AdvLog(LogKeyCommand, "text_set_paint_color [color=%08X(h)]", TextLayout.paintColor);
  // The previous colour is returned as a signed result.
  return Result(ctx, static_cast<int32_t>(previous));
}

int32_t CmdTextSetLineInterval(ScriptContext* ctx) {
  const int32_t interval = PopInt(ctx);
  const int32_t widthOffset = PopInt(ctx);
  const int32_t heightOffset = PopInt(ctx);
  // Only the previous interval is returned; the offsets are replaced without one.
  const int32_t previous = TextLayout.interval;
  TextLayout.interval = interval;
  TextLayout.widthOffset = widthOffset;
  TextLayout.heightOffset = heightOffset;
  // The reveal mask steps by the line height the layout draws with (the
  // ruby offset already holds the ruby line and its gap).
  MessageWindow& window = ctx->messageWindow;
  window.mask.defaultPitch = AdvTextLinePitch(window.nFontSize, window.nRubySize);
  AdvLog(LogKeyCommand, "text_set_line_interval [interval=%d widthOffset=%d heightOffset=%d]", interval,
         widthOffset, heightOffset);
  return Result(ctx, previous);
}

int32_t CmdTextSetPriority(ScriptContext* ctx) {
  MessageWindowPriority = PopInt(ctx);
  return 1;
}

int32_t CmdTextIsRead(ScriptContext* ctx) {
  const uint32_t text = static_cast<uint32_t>(PopInt(ctx));
  // The popped reference is turned into a text id, and that id's read flag is the result.
  return Result(ctx, AdvReadFlagTest(AdvTextIdOf(ctx, text)));
}

int32_t CmdTextSetRead(ScriptContext* ctx) {
  const uint32_t text = static_cast<uint32_t>(PopInt(ctx));
  // Marks the text's read flag for the id AdvTextIdOf gives.
  AdvReadFlagSet(AdvTextIdOf(ctx, text));
  return 1;
}

int32_t CmdTextSetExternal(ScriptContext* ctx) {
  const int32_t previous = ctx->messageWindow.bExternal;
  ctx->messageWindow.bExternal = PopInt(ctx);
  return Result(ctx, previous);
}

int32_t CmdTextSetReadFlag(ScriptContext* ctx) {
  const int32_t previous = ctx->messageWindow.bRead;
  ctx->messageWindow.bRead = PopInt(ctx);
  return Result(ctx, previous);
}

int32_t CmdTextClearSaveText(ScriptContext* ctx) {
  // Clears both the window's text and the save text.
  std::memset(ctx->messageWindow.szText, 0, sizeof(ctx->messageWindow.szText));
  std::memset(ctx->saveState.saveText, 0, sizeof(ctx->saveState.saveText));
  return 1;
}

int32_t CmdTextSetQuickAdvance(ScriptContext* ctx) {
  // Any non-zero value is stored as 1.
  QuickAdvance = PopInt(ctx) != 0 ? 1 : 0;
  return 1;
}

int32_t CmdTextGetQuickAdvance(ScriptContext* ctx) { return Result(ctx, QuickAdvance); }

int32_t CmdTextSetCharSpacing(ScriptContext* ctx) {
  const int32_t previous = TextLayout.charSpacing;
  TextLayout.charSpacing = PopInt(ctx);
  return Result(ctx, previous);
}

int32_t CmdTextSetWrapMode(ScriptContext* ctx) {
  const int32_t previous = TextLayout.wrapMode;
  TextLayout.wrapMode = PopInt(ctx);
  return Result(ctx, previous);
}

int32_t CmdTextGetState(ScriptContext* ctx) {
  // The window's flags become the result, unchanged.
  return Result(ctx, static_cast<int32_t>(ctx->messageWindow.dwFlags));
}

int32_t CmdTextWaitClear(ScriptContext* ctx) {
  MessageWindow& window = ctx->messageWindow;
  // The current icon is hidden unless the index is IconSkip; the flags are cleared in every case.
  if (window.nIconIndex != IconSkip)
    if (SpriteRecord* sprite = SpriteOf(window.icons[window.nIconIndex].object)) TevSpriteViewCtrl(sprite, 0);
  window.dwFlags = 0;
  return 1;
}

int32_t CmdTextSetReadColor(ScriptContext* ctx) {
  // Pops run in reverse of push order: on, colour, then effect.
  const int32_t on = PopInt(ctx);
  const uint32_t colour = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t effect = static_cast<uint32_t>(PopInt(ctx));
  // Any non-zero on is stored as 1.
  ReadColourFlag = on != 0 ? 1 : 0;
  ReadColourPair = ColourPair{colour, effect};
  return 1;
}

}  // namespace

void AdvMessageCommandsBind() {
  // The display commands are bound first, then each settings command to its handler.
  AdvMessageDisplayCommandsBind();
  AdvCommandBind(Command::text_init, CmdTextInit);
  AdvCommandBind(Command::text_set_icon, CmdTextSetIcon);
  AdvCommandBind(Command::text_hide, CmdTextHide);
  AdvCommandBind(Command::text_show, CmdTextShow);
  AdvCommandBind(Command::text_set_btn, CmdTextSetBtn);
  AdvCommandBind(Command::text_uninit, CmdTextUninit);
  AdvCommandBind(Command::text_set_rect, CmdTextSetRect);
  AdvCommandBind(Command::text_clear, CmdTextClear);
  AdvCommandBind(Command::text_set_time, CmdTextSetTime);
  AdvCommandBind(Command::text_get_time, CmdTextGetTime);
  AdvCommandBind(Command::text_window_set_alpha, CmdTextWindowSetAlpha);
  AdvCommandBind(Command::text_voice_play, CmdTextVoicePlay);
  AdvCommandBind(Command::text_reveal_all, CmdTextRevealAll);
  AdvCommandBind(Command::text_set_icon_animation_time, CmdTextSetIconAnimationTime);
  AdvCommandBind(Command::is_text_visible, CmdIsTextVisible);
  AdvCommandBind(Command::text_set_base, CmdTextSetBase);
  AdvCommandBind(Command::enable_voice_cut, CmdEnableVoiceCut);
  AdvCommandBind(Command::is_voice_cut, CmdIsVoiceCut);
  AdvCommandBind(Command::text_time_check_start, CmdTextTimeCheckStart);
  AdvCommandBind(Command::text_time_check_end, CmdTextTimeCheckEnd);
  AdvCommandBind(Command::text_time_check_reset, CmdTextTimeCheckReset);
  AdvCommandBind(Command::text_set_color, CmdTextSetColor);
  AdvCommandBind(Command::text_redraw, CmdTextRedraw);
  AdvCommandBind(Command::set_text_mode, CmdSetTextMode);
  AdvCommandBind(Command::text_init_visualnovelmode, CmdTextInitVisualNovelMode);
  AdvCommandBind(Command::text_set_icon_mode, CmdTextSetIconMode);
  AdvCommandBind(Command::text_vn_br, CmdTextVnBr);
  AdvCommandBind(Command::enable_history, CmdEnableHistory);
  AdvCommandBind(Command::get_text, CmdGetText);
  AdvCommandBind(Command::text_animation_set_mode, CmdTextAnimationSetMode);
  AdvCommandBind(Command::text_set_async_voice, CmdTextSetAsyncVoice);
  AdvCommandBind(Command::text_set_paint_color, CmdTextSetPaintColor);
  AdvCommandBind(Command::text_set_line_interval, CmdTextSetLineInterval);
  AdvCommandBind(Command::text_set_priority, CmdTextSetPriority);
  AdvCommandBind(Command::text_is_read, CmdTextIsRead);
  AdvCommandBind(Command::text_set_read, CmdTextSetRead);
  AdvCommandBind(Command::text_set_external, CmdTextSetExternal);
  AdvCommandBind(Command::text_set_read_flag, CmdTextSetReadFlag);
  AdvCommandBind(Command::text_clear_save_text, CmdTextClearSaveText);
  AdvCommandBind(Command::text_set_quick_advance, CmdTextSetQuickAdvance);
  AdvCommandBind(Command::text_get_quick_advance, CmdTextGetQuickAdvance);
  AdvCommandBind(Command::text_set_char_spacing, CmdTextSetCharSpacing);
  AdvCommandBind(Command::text_set_wrap_mode, CmdTextSetWrapMode);
  AdvCommandBind(Command::text_get_state, CmdTextGetState);
  AdvCommandBind(Command::text_wait_clear, CmdTextWaitClear);
  AdvCommandBind(Command::text_set_read_color, CmdTextSetReadColor);
}

}  // namespace adv
