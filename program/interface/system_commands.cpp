// The system commands of group 0x09 (see system_commands.h). Arguments are
// listed in push order, so each handler pops them last first. A cell argument
// is an index into TempMemory; -1 (and any index outside it) writes nothing.
//
// The settings words live in the settings block of the start task (kept in
// "system.dat"): 1 all thumbnails as mosaics, 2 window mode, 3 skip passes
// unread text, 4 screen transitions on, 5 aspect positioning, 7 the auto-mode
// wait (0-100), 9 the cursor auto-hide time.
#include "interface/system_commands.h"

#include <cstring>
#include <string>

#include "TEV.h"
#include "interface/button_group.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_points.h"
#include "script/script_log.h"
#include "script/script_loop.h"
#include "script/script_messages.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "shell/program_values.h"
#include "shell/string_helpers.h"
#include "shell/system_files.h"
#include "sys/clock.h"
#include "sys/display.h"
#include "sys/input_source.h"
#include "sys/text_codec.h"
#include "text/message_window.h"

namespace adv {
namespace {

constexpr int32_t LogKeyOutput = 16;  // the "output" debug window
constexpr int32_t AutoWaitMax = 100;
constexpr intptr_t SystemArrowCursor = 32512;

// Returns a reference, so every setter below writes straight into the start task's settings block
// rather than into a copy.
SettingsBlock& Settings() { return AdvGetStartTaskData()->settings; }

// Out-of-range cells are skipped without a log. For example, -1 or TempMemorySize itself leaves
// TempMemory untouched and the command still succeeds.
void WriteCell(ScriptContext* ctx, int32_t cell, int32_t value) {
  if (cell >= 0 && cell < TempMemorySize) ctx->tempMemory[cell] = value;
}

// Pops a command's one argument and sets the result; for the thin setters.
int32_t Result(ScriptContext* ctx, int32_t value) {
  // Stores value as the command's result and returns 1. Handlers here return 1 to go on with the
  // script; set_system_path can return 0.
  AdvSetResult(ctx, value);
  return 1;
}

// A file name with ".dat" added when its last component has no extension.
std::string WithExtension(const char* name, const char* extension) {
  // Only a dot after the last slash or backslash counts as an extension. "font" becomes
  // "font.dat". "dir.v2\font" also gets the extension, because its dot lies before the backslash.
  // "font.bin" is kept as it is.
  std::string text(name);
  const size_t slash = text.find_last_of("\\/");
  const size_t dot = text.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) text += extension;
  return text;
}

// skip_set and auto_set, step 3: the button of the message window's group
// that holds the role shows row 3 x mode. False, after the line none, when
// the window has no button group: the command ends there.
bool ShowModeButton(ScriptContext* ctx, int32_t style, int32_t mode, const char* command, const char* none) {
  // The group must be one of the 16 button groups, 0-15. A negative value, or 16 and above, means
  // the window has no group.
  const int32_t group = AdvTextWindowButtonGroup(&ctx->messageWindow);
  if (group < 0 || group > 15) {
    AdvLog(LogKeyCommand, "%s", none);
    return false;
  }
  // The product is taken in unsigned arithmetic, so a large or negative mode wraps instead of
  // overflowing a signed int. For example, mode 2 passes 6. A free style entry only logs a
  // warning; the command still counts as shown and logs its own line.
  if (AdvButtonStyleSetPos(&ctx->buttonSystem, group, style, static_cast<int32_t>(3u * static_cast<uint32_t>(mode))) == StyleEntryFree)
    AdvLog(LogKeyOutput, "*Warnning %s SpriteIcon is NULL !!", command);
  return true;
}

int32_t CmdSkipSet(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  // The refusal happens only when turning skip on, with unreadSkip 0 and the window's text not yet
  // read. skipMode, the status icon and the button all stay as they were. Turning skip off is
  // never refused.
  if (on != 0 && Settings().unreadSkip == 0 && !AdvTextWindowIsRead(&ctx->messageWindow)) {
    AdvMessagePost(SkipRefusedMessage, 0);
    AdvLog(LogKeyCommand, "cancel skip_set");
    return 1;
  }
  // Only the low byte is kept. 0x101 stores 1, but 0x100 stores 0 and turns skip off, with icon 0
  // and button position 0.
  ctx->skipMode = on & 0xFF;
  // Icon 1 marks skip, auto_set uses 2, and 0 clears the icon.
  AdvTextSetStatusIcon(&ctx->messageWindow, ctx->skipMode != 0 ? 1 : 0);
  if (ShowModeButton(ctx, BTN_STYLE_SKIP, ctx->skipMode, "skip_set", "not skip button"))
    AdvLog(LogKeyCommand, "skip_set %d", on);
  return 1;
}

int32_t CmdSkipIs(ScriptContext* ctx) {
  // Masked the same way skip_set stores the value, so the result is always 0-255.
  const int32_t mode = ctx->skipMode & 0xFF;
  AdvLog(LogKeyCommand, "[%d]skip_is", mode);
  return Result(ctx, mode);
}

int32_t CmdAutoSet(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  // Unlike skip_set, the whole value is kept and passed on unmasked, both as the button's mode and
  // as the result of auto_is.
  ctx->autoMode = on;
  AdvTextSetStatusIcon(&ctx->messageWindow, on != 0 ? 2 : 0);
  if (ShowModeButton(ctx, BTN_STYLE_AUTO, on, "auto_set", "not auto button"))
    AdvLog(LogKeyCommand, "auto_set %d", on);
  return 1;
}

int32_t CmdAutoIs(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "[%d]auto_is", ctx->autoMode);
  return Result(ctx, ctx->autoMode);
}

int32_t CmdAutoSetTime(ScriptContext* ctx) {
  const int32_t wait = PopInt(ctx);
  // One unsigned test: a negative wait is as out of range as 150.
  Settings().autoModeWait = static_cast<uint32_t>(wait) <= AutoWaitMax ? wait : AutoWaitMax;
  return 1;
}

int32_t CmdAutoGetTime(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "auto_get_time  [%d]", Settings().autoModeWait);
  return Result(ctx, Settings().autoModeWait);
}

int32_t CmdSetWindowMode(ScriptContext* ctx) {
  const int32_t mode = PopInt(ctx);
  // The mode is handed to the window first and then stored as given, whatever it is.
  TevWindowChangeMode(mode);
  Settings().windowMode = mode;
  return 1;
}

int32_t CmdSetSkipUnread(ScriptContext* ctx) {
  // skip_set reads this word to decide whether skipping unread text is refused.
  Settings().unreadSkip = PopInt(ctx);
  return 1;
}

int32_t CmdSetEffectEnable(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  // Applied and stored. get_effect_enable reads the state back from TevEffectEnableIs, not from
  // the stored word.
  TevEffectEnable(on);
  Settings().effectsOn = on;
  return 1;
}

int32_t CmdGetWindowMode(ScriptContext* ctx) { return Result(ctx, Settings().windowMode); }
int32_t CmdGetSkipUnread(ScriptContext* ctx) { return Result(ctx, Settings().unreadSkip); }
int32_t CmdGetEffectEnable(ScriptContext* ctx) { return Result(ctx, TevEffectEnableIs()); }

int32_t CmdGetMousePos(ScriptContext* ctx) {
  const int32_t xCell = PopInt(ctx);
  const int32_t yCell = PopInt(ctx);
  WriteCell(ctx, xCell, TevInputGetMouseX());
  WriteCell(ctx, yCell, TevInputGetMouseY());
  return 1;
}

int32_t CmdGetDateEx(ScriptContext* ctx) {
  const int32_t yearCell = PopInt(ctx);
  const int32_t monthCell = PopInt(ctx);
  const int32_t dayCell = PopInt(ctx);
  // One clock read, so the year, month and day all come from the same instant.
  const sys::LocalTime now = sys::localTime();
  WriteCell(ctx, yearCell, now.year);
  WriteCell(ctx, monthCell, now.month);
  WriteCell(ctx, dayCell, now.day);
  return 1;
}

int32_t CmdClearUserMemory(ScriptContext* ctx) {
  // Only userMemory is zeroed; TempMemory and the settings block are untouched.
  std::memset(ctx->userMemory, 0, sizeof(ctx->userMemory));
  return 1;
}

// ---- Fonts ----

int32_t CmdLoadFont(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::No);
  // The extension is added only when the name lacks one, so a script may name a font file with its
  // own extension.
  const std::string file = WithExtension(name.text, ".dat");
  TevFontLoad(file.c_str());
  AdvLog(LogKeyCommand, "load_font %s", file.c_str());
  return 1;
}

int32_t CmdUnloadFont(ScriptContext*) {
  TevFontUnload();
  AdvLog(LogKeyCommand, "unload_font");
  return 1;
}

int32_t CmdSetFontType(ScriptContext* ctx) {
  const int32_t type = PopInt(ctx);
  TevFontSetType(type);
  AdvLog(LogKeyCommand, "set_font_type %d", type);
  return 1;
}

int32_t CmdSetFontColor(ScriptContext* ctx) {
  const auto colour = static_cast<uint32_t>(PopInt(ctx));
  // Both colours are passed and logged as 32-bit values. The log prints them as signed, so a
  // colour with its top bit set shows as negative.
  const auto effectColour = static_cast<uint32_t>(PopInt(ctx));
  TevFontSetColor(colour, effectColour);
  AdvLog(LogKeyCommand, "set_font_color %d, %d", static_cast<int32_t>(colour), static_cast<int32_t>(effectColour));
  return 1;
}

int32_t CmdLoadFontEx(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::No);
  // Unlike load_font, ".tga" is appended unconditionally, even when the name already ends in an
  // extension.
  const std::string file = std::string(name.text) + ".tga";
  // The previous extended font is unloaded before the new one loads, so one load never stacks on
  // another.
  TevExFontUnload();
  TevExFontLoad(file.c_str());
  AdvLog(LogKeyCommand, "load_font_ex %s", file.c_str());
  return 1;
}

int32_t CmdSetFontSize(ScriptContext* ctx) {
  const int32_t size = PopInt(ctx);
  // The size in force before the change becomes the result, so a script can restore it later with
  // a second set_font_size.
  const int32_t previous = TevFontGetFontSize();
  TevFontSetFontSize(size);
  AdvLog(LogKeyCommand, "set_font_size %d", size);
  return Result(ctx, previous);
}

int32_t CmdGetFontSize(ScriptContext* ctx) {
  // Only the low 16 bits are kept, zero-extended, so the result is never negative. For example,
  // 0x10018 reads as 24.
  const int32_t size = static_cast<uint16_t>(TevFontGetFontSize());
  AdvLog(LogKeyCommand, "[%d] get_font_size", size);
  return Result(ctx, size);
}

int32_t CmdGetFontType(ScriptContext* ctx) {
  const int32_t type = static_cast<uint16_t>(TevFontGetType());
  AdvLog(LogKeyCommand, "[%d] get_font_type", type);
  return Result(ctx, type);
}

int32_t CmdSetFontEffect(ScriptContext* ctx) {
  const int32_t effect = PopInt(ctx);
  TevFontSetEffect(effect);
  AdvLog(LogKeyCommand, "set_font_effect %d", effect);
  return 1;
}

int32_t CmdGetFontEffect(ScriptContext* ctx) {
  const int32_t effect = static_cast<uint16_t>(TevFontGetEffect());
  AdvLog(LogKeyCommand, "[%d] get_font_effect", effect);
  return Result(ctx, effect);
}

int32_t CmdGetFontColor(ScriptContext* ctx) {
  const int32_t which = PopInt(ctx);
  uint32_t colour = 0, effectColour = 0;
  TevFontGetColor(&colour, &effectColour);
  // which 0 selects the text colour and any other value the effect colour. The 32 bits are
  // reinterpreted as int32_t, so a colour with its top bit set comes back negative.
  const auto result = static_cast<int32_t>(which == 0 ? colour : effectColour);
  AdvLog(LogKeyCommand, "get_font_color %d", result);
  return Result(ctx, result);
}

// ---- Keys and the mouse ----

int32_t CmdKeyCancel(ScriptContext* ctx) {
  const int32_t mask1 = PopInt(ctx);
  const int32_t mask2 = PopInt(ctx);
  // Both masks are kept in the context as well as handed to the input layer.
  ctx->ctrlCancel = mask1;
  ctx->ctrlCancelCompanion = mask2;
  TevInputKeyCancel(static_cast<uint32_t>(mask1), static_cast<uint32_t>(mask2));
  AdvLog(LogKeyCommand, "key_canncel %d", mask1);
  // The note is written only when debugging is on and bit 3 (0x8) of the first mask is set.
  if (TevDebugIs() && (mask1 & 0x8)) AdvLog(LogKeyCommand, "%s", sys::cp932("CTRLキーの制御がキャンセルされました"));
  return 1;
}

int32_t CmdClearPushKeyAcc(ScriptContext* ctx) {
  // Resets what get_push_key_acc reports.
  ctx->keyPushAccumulator = 0;
  return 1;
}

int32_t CmdGetPushKeyAcc(ScriptContext* ctx) { return Result(ctx, static_cast<int32_t>(ctx->keyPushAccumulator)); }

int32_t KeyResult(ScriptContext* ctx, uint32_t keys, const char* name) {
  // The key bits are returned raw, reinterpreted as int32_t; a key in bit 31 makes the result
  // negative.
  AdvLog(LogKeyCommand, "[%d] %s", static_cast<int32_t>(keys), name);
  return Result(ctx, static_cast<int32_t>(keys));
}

int32_t CmdGetPullKey(ScriptContext* ctx) { return KeyResult(ctx, TevInputGetKeyPull(), "get_pull_key"); }
int32_t CmdGetOnKey(ScriptContext* ctx) { return KeyResult(ctx, TevInputGetKeyOn(), "get_on_key"); }
int32_t CmdGetPushKey(ScriptContext* ctx) { return KeyResult(ctx, TevInputGetKeyPush(), "get_push_key"); }

int32_t CmdInputClear(ScriptContext* ctx) {
  // The input state and key repeat are cleared together. The message window's reveal-all state is
  // also dropped, so a press made before this command cannot finish the next text at once.
  TevInputClear();
  TevInputKeyRepeatClear();
  AdvTextRevealAllClear(&ctx->messageWindow);
  AdvLog(LogKeyCommand, "input_clear");
  return 1;
}

int32_t CmdGetAsyncKey(ScriptContext* ctx) {
  const int32_t key = PopInt(ctx);
  // An inactive window or a negative key gives 0 without querying the key. Only a pressed key is
  // logged.
  const bool down = IsActive() && key >= 0 && sys::inputAsyncKeyDown(static_cast<uint32_t>(key));
  if (down) AdvLog(LogKeyCommand, "[%d] get_async_key %d", 1, key);
  return Result(ctx, down ? 1 : 0);
}

int32_t CmdSetCursor(ScriptContext* ctx) {
  const auto nameOperand = static_cast<uint32_t>(PopInt(ctx));
  const int32_t hotX = PopInt(ctx);
  const int32_t hotY = PopInt(ctx);
  // The empty text selects the system arrow with flag 1 and hot spot 0,0. The popped hotX and hotY
  // are then ignored.
  if (nameOperand == EmptyTextValue) {
    TevSetCursor(reinterpret_cast<const char*>(SystemArrowCursor), 1, 0, 0);
    AdvLog(LogKeyCommand, "set_cursor NULL");
    return 1;
  }
  // The buffer is zero-filled with room for a NUL after FileNameSize bytes, so the name stays
  // terminated.
  char name[FileNameSize + 1] = {};
  AdvGetFileOperand(name, ctx->tables, nameOperand, 0);
  const std::string file = std::string(name) + ".tga";
  TevSetCursor(file.c_str(), 0, hotX, hotY);
  AdvLog(LogKeyCommand, "set_cursor %s, %d, %d", file.c_str(), hotX, hotY);
  return 1;
}

int32_t CmdSetHideCursorTime(ScriptContext* ctx) {
  const int32_t ms = PopInt(ctx);
  // Stored in the settings block first, then applied to the cursor.
  Settings().cursorAutoHideTime = ms;
  TevCursorSetAutoHideTime(ms);
  AdvLog(LogKeyCommand, "set_hide_cursor_time %d", ms);
  return 1;
}

int32_t CmdGetHideCursorTime(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "[%d]get_hide_cursor_time", Settings().cursorAutoHideTime);
  return Result(ctx, Settings().cursorAutoHideTime);
}

int32_t CmdSetCursorPos(ScriptContext* ctx) {
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  TevCursorSetPos(x, y);
  return 1;
}

// ---- The window ----

int32_t CmdChangeWindowSize(ScriptContext* ctx) {
  const int32_t a = PopInt(ctx);
  const int32_t b = PopInt(ctx);
  TevChangeWindowSize(a, b);
  AdvLog(LogKeyCommand, "change_window_size %d, %d", a, b);
  return 1;
}

int32_t CmdChangeAspectMode(ScriptContext* ctx) {
  const int32_t mode = PopInt(ctx);
  // A mode outside 0-3 is not applied but is still logged.
  if (mode >= 0 && mode <= 3) TevChangeAspectMode(mode);
  AdvLog(LogKeyCommand, "change_aspect_mode %d", mode);
  return 1;
}

int32_t CmdAspectPositionEnable(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  Settings().aspectPositioning = on;
  AdvLog(LogKeyCommand, "aspect_position_enable %d", on);
  return 1;
}

int32_t CmdIsAspectPositionEnable(ScriptContext* ctx) { return Result(ctx, Settings().aspectPositioning); }

int32_t CmdGetAspectMode(ScriptContext* ctx) {
  const int32_t mode = TevCheckAspectMode();
  AdvLog(LogKeyCommand, "get_aspect_mode %d", mode);
  return Result(ctx, mode);
}

int32_t CmdGetMonitorSize(ScriptContext* ctx) {
  const int32_t widthCell = PopInt(ctx);
  const int32_t heightCell = PopInt(ctx);
  // The display nearest to the centre of the game window.
  int32_t x = 0, y = 0, width = 0, height = 0;
  TevWindowGetPos(&x, &y);
  TevGetWindowSize(&width, &height);
  MonitorSearch search{};
  // The centre is position plus half the size. A window at (100, 50) sized 800x600 gives (500,
  // 350). The display index is shifted by one so that only a positive value runs the enumeration.
  search.monitor = sys::displayNearestPoint(x + width / 2, y + height / 2) + 1;
  search.mode = MonitorSearchByHandle;
  if (search.monitor > 0) AdvEnumDisplayMonitors(&search);
  // The rect holds left, top, right and bottom. Width is right minus left and height is bottom
  // minus top.
  const int32_t monitorWidth = search.rect[2] - search.rect[0];
  const int32_t monitorHeight = search.rect[3] - search.rect[1];
  WriteCell(ctx, widthCell, monitorWidth);
  WriteCell(ctx, heightCell, monitorHeight);
  AdvLog(LogKeyCommand, "get_monitor_size %d, %d", monitorWidth, monitorHeight);
  return 1;
}

int32_t CmdGetWindowPos(ScriptContext* ctx) {
  const int32_t xCell = PopInt(ctx);
  const int32_t yCell = PopInt(ctx);
  int32_t x = 0, y = 0;
  TevWindowGetPos(&x, &y);
  WriteCell(ctx, xCell, x);
  WriteCell(ctx, yCell, y);
  return 1;
}

int32_t CmdGetSystemMetrics(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  // The index is passed straight through, with no range check here.
  const int32_t result = sys::systemMetrics(index);
  AdvLog(LogKeyCommand, "[%d]get_system_metrics %d", result, index);
  return Result(ctx, result);
}

int32_t CmdSetSystemPath(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  TevSystemPathClear();
  AdvLog(LogKeyCommand, "set_system_path %d", index);
  // A field that names no archive leaves the search paths cleared and stops
  // the script with an interpreter error.
  return AdvArchiveListLoad(index) ? 1 : 0;
}

int32_t CmdSetAllMosaicThumbnail(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  Settings().allMosaicThumbnails = on;
  AdvLog(LogKeyCommand, "set_allmosaicthumbnail %d", on);
  return 1;
}

int32_t CmdEnableWindowChange(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  TevWindowChangeEnable(on);
  AdvLog(LogKeyCommand, "enable_window_change %d", on);
  return 1;
}

int32_t CmdIsEnableWindowChange(ScriptContext* ctx) {
  const int32_t on = TevWindowChangeEnableIs();
  AdvLog(LogKeyCommand, "[%d]is_enable_window_change", on);
  return Result(ctx, on);
}

int32_t CmdIsActive(ScriptContext* ctx) {
  const int32_t active = IsActive();
  // Logged in hexadecimal; the result is the raw value IsActive returns.
  AdvLog(LogKeyCommand, "is_active %XH", active);
  return Result(ctx, active);
}

int32_t CmdGetExeRunMode(ScriptContext* ctx) {
  const int32_t mode = AdvProgramValues().runMode;
  AdvLog(LogKeyCommand, "get_exe_run_mode %d", mode);
  return Result(ctx, mode);
}

// ---- Memory stack and the value list ----

int32_t CmdPushMemoryStack(ScriptContext*) {
  // The memory stack operations take no arguments; the script must pair each push with its pop.
  AdvMemoryStackPush();
  return 1;
}

int32_t CmdPopMemoryStack(ScriptContext*) {
  AdvMemoryStackPop();
  return 1;
}

int32_t CmdLpush(ScriptContext* ctx) {
  const auto label = static_cast<uint32_t>(PopInt(ctx));
  // The label is turned into an offset and pushed as labelBase plus offset, of kind ReturnPlain.
  // System buttons push their return address as ReturnButton.
  const uint32_t offset = AdvLabelOffset(ctx->tables, label);
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.labelBase + offset, ReturnPlain))
    AdvErrorLog("[%u]memory allocate error DataEntry", ctx->code.pc);
  AdvLog(LogKeyCommand, "lpush %u", offset);
  return 1;
}

int32_t CmdLpop(ScriptContext* ctx) {
  const int32_t n = PopInt(ctx);
  // A count of 0 or below removes one entry and leaves no frame pops.
  ctx->pendingFramePops = n > 0 ? n - 1 : 0;
  const int32_t remove = n > 1 ? n : 1;
  for (int32_t i = 0; i < remove; ++i) {
    // A missing returnList reads as an empty list. The loop stops at the first empty pop, but
    // pendingFramePops has already been set from n.
    auto* entry = ctx->returnList ? reinterpret_cast<DataEntry*>(TevListPop(ctx->returnList, ListReturn)) : nullptr;
    if (!entry) {
      AdvLog(LogKeyError, "error : lpop non stack");
      break;
    }
    AdvLog(LogKeyCommand, "lpop [%d]", static_cast<int32_t>(entry->value));
    // Each entry is freed once its value has been logged; the popped value is not kept.
    TevMemoryFree(entry);
  }
  return 1;
}

int32_t CmdLsize(ScriptContext* ctx) {
  // Without a returnList the count is 0, not an error.
  const int32_t count = ctx->returnList ? TevListGetDataCount(ctx->returnList, ListReturn) : 0;
  AdvLog(LogKeyCommand, "[%d]lsize", count);
  return Result(ctx, count);
}

// ---- Scene skip and history skip ----

int32_t CmdSceneSkip(ScriptContext* ctx) {
  const int32_t word = PopInt(ctx);
  // The flags are set and the script point cleared before running, so the nested run sees the skip
  // from its first step.
  ctx->sceneSkip = 1;
  ctx->sceneSkipWord = word;
  AdvLog(LogKeyCommand, "scene_skip %d", word);
  AdvScriptPointClear(ctx);
  // The script fast-forwards at once, inside this command, until something
  // stops the loop.
  AdvScriptRun(ctx);
  return 1;
}

// Ends a skip and restarts the script from a snapshot taken here, so that it
// goes on in normal mode.
void SkipCancelResume(ScriptContext* ctx) {
  // A save point is taken at the current pc and resumed at once. The script continues from this
  // instruction with the skip already cleared.
  AdvSavePointAt(ctx->code.pc);
  AdvLoadResume();
}

int32_t CmdCancelSceneSkip(ScriptContext* ctx) {
  // When no scene skip is active, nothing is saved or resumed.
  if (ctx->sceneSkip == 0) return 1;
  ctx->sceneSkip = 0;
  AdvLog(LogKeyCommand, "cancel scene skip");
  SkipCancelResume(ctx);
  return 1;
}

int32_t CmdHistorySkip(ScriptContext* ctx) {
  const int32_t target = PopInt(ctx);
  // Only the target and the flag are stored; unlike scene_skip, nothing runs inside this command.
  ctx->historySkipTarget = target;
  ctx->historySkip = 1;
  AdvLog(LogKeyCommand, "history_skip %x", static_cast<uint32_t>(target));
  return 1;
}

int32_t CmdCancelHistorySkip(ScriptContext* ctx) {
  // As with cancel_scene_skip, nothing happens unless the history skip is active.
  if (ctx->historySkip == 0) return 1;
  ctx->historySkip = 0;
  AdvLog(LogKeyCommand, "cancel history skip");
  SkipCancelResume(ctx);
  return 1;
}

int32_t CmdIsHistorySkip(ScriptContext* ctx) { return Result(ctx, ctx->historySkip); }

int32_t CmdAdvSkipSet(ScriptContext* ctx) {
  // No argument is popped. The current skip mask is returned, and its value is logged in
  // hexadecimal.
  const int32_t mask = GetSkipMask();
  AdvLog(LogKeyCommand, "adv_skip_set %XH", static_cast<uint32_t>(mask));
  return Result(ctx, mask);
}

// ---- Date and time ----

int32_t CmdGetDate(ScriptContext* ctx) {
  const sys::LocalTime now = sys::localTime();
  // The date is packed as decimal digits: year×10000 + month×100 + day.
  return Result(ctx, now.year * 10000 + now.month * 100 + now.day);
}

int32_t CmdGetTime(ScriptContext* ctx) {
  const sys::LocalTime now = sys::localTime();
  // The time is packed as HHMMSSmmm. For example, 13:05:09.250 gives 130509×1000 + 250 =
  // 130509250. The largest value, 235959999, fits in int32_t.
  return Result(ctx, (now.hour * 10000 + now.minute * 100 + now.second) * 1000 + now.millisecond);
}

}  // namespace

void AdvSystemCommandsBind() {
  // Ties each handler defined above to its Command. The handlers of group 0x0c are bound
  // separately, by AdvSystemButtonCommandsBind.
  AdvCommandBind(Command::skip_set, CmdSkipSet);
  AdvCommandBind(Command::skip_is, CmdSkipIs);
  AdvCommandBind(Command::auto_set, CmdAutoSet);
  AdvCommandBind(Command::auto_is, CmdAutoIs);
  AdvCommandBind(Command::auto_set_time, CmdAutoSetTime);
  AdvCommandBind(Command::auto_get_time, CmdAutoGetTime);
  AdvCommandBind(Command::set_window_mode, CmdSetWindowMode);
  AdvCommandBind(Command::set_skip_unread, CmdSetSkipUnread);
  AdvCommandBind(Command::set_effect_enable, CmdSetEffectEnable);
  AdvCommandBind(Command::get_window_mode, CmdGetWindowMode);
  AdvCommandBind(Command::get_skip_unread, CmdGetSkipUnread);
  AdvCommandBind(Command::get_effect_enable, CmdGetEffectEnable);
  AdvCommandBind(Command::get_mouse_pos, CmdGetMousePos);
  AdvCommandBind(Command::get_date_ex, CmdGetDateEx);
  AdvCommandBind(Command::clear_user_memory, CmdClearUserMemory);
  AdvCommandBind(Command::load_font, CmdLoadFont);
  AdvCommandBind(Command::unload_font, CmdUnloadFont);
  AdvCommandBind(Command::set_font_type, CmdSetFontType);
  AdvCommandBind(Command::key_canncel, CmdKeyCancel);
  AdvCommandBind(Command::set_font_color, CmdSetFontColor);
  AdvCommandBind(Command::load_font_ex, CmdLoadFontEx);
  AdvCommandBind(Command::push_memory_stack, CmdPushMemoryStack);
  AdvCommandBind(Command::pop_memory_stack, CmdPopMemoryStack);
  AdvCommandBind(Command::lpush, CmdLpush);
  AdvCommandBind(Command::lpop, CmdLpop);
  AdvCommandBind(Command::clear_push_key_acc, CmdClearPushKeyAcc);
  AdvCommandBind(Command::get_push_key_acc, CmdGetPushKeyAcc);
  AdvCommandBind(Command::set_font_size, CmdSetFontSize);
  AdvCommandBind(Command::get_font_size, CmdGetFontSize);
  AdvCommandBind(Command::get_font_type, CmdGetFontType);
  AdvCommandBind(Command::set_font_effect, CmdSetFontEffect);
  AdvCommandBind(Command::get_font_effect, CmdGetFontEffect);
  AdvCommandBind(Command::get_pull_key, CmdGetPullKey);
  AdvCommandBind(Command::get_on_key, CmdGetOnKey);
  AdvCommandBind(Command::get_push_key, CmdGetPushKey);
  AdvCommandBind(Command::input_clear, CmdInputClear);
  AdvCommandBind(Command::change_window_size, CmdChangeWindowSize);
  AdvCommandBind(Command::change_aspect_mode, CmdChangeAspectMode);
  AdvCommandBind(Command::aspect_position_enable, CmdAspectPositionEnable);
  AdvCommandBind(Command::is_aspect_position_enable, CmdIsAspectPositionEnable);
  AdvCommandBind(Command::get_aspect_mode, CmdGetAspectMode);
  AdvCommandBind(Command::get_monitor_size, CmdGetMonitorSize);
  AdvCommandBind(Command::get_window_pos, CmdGetWindowPos);
  AdvCommandBind(Command::get_system_metrics, CmdGetSystemMetrics);
  AdvCommandBind(Command::set_system_path, CmdSetSystemPath);
  AdvCommandBind(Command::set_allmosaicthumbnail, CmdSetAllMosaicThumbnail);
  AdvCommandBind(Command::enable_window_change, CmdEnableWindowChange);
  AdvCommandBind(Command::is_enable_window_change, CmdIsEnableWindowChange);
  AdvCommandBind(Command::set_cursor, CmdSetCursor);
  AdvCommandBind(Command::set_hide_cursor_time, CmdSetHideCursorTime);
  AdvCommandBind(Command::get_hide_cursor_time, CmdGetHideCursorTime);
  AdvCommandBind(Command::scene_skip, CmdSceneSkip);
  AdvCommandBind(Command::cancel_scene_skip, CmdCancelSceneSkip);
  AdvCommandBind(Command::lsize, CmdLsize);
  AdvCommandBind(Command::get_async_key, CmdGetAsyncKey);
  AdvCommandBind(Command::get_font_color, CmdGetFontColor);
  AdvCommandBind(Command::get_date, CmdGetDate);
  AdvCommandBind(Command::history_skip, CmdHistorySkip);
  AdvCommandBind(Command::cancel_history_skip, CmdCancelHistorySkip);
  AdvCommandBind(Command::is_history_skip, CmdIsHistorySkip);
  AdvCommandBind(Command::get_time, CmdGetTime);
  AdvCommandBind(Command::set_cursor_pos, CmdSetCursorPos);
  AdvCommandBind(Command::adv_skip_set, CmdAdvSkipSet);
  AdvCommandBind(Command::is_active, CmdIsActive);
  AdvCommandBind(Command::get_exe_run_mode, CmdGetExeRunMode);
}

}  // namespace adv
