// The backlog commands (group 0x0e) and set_history / set_history_mark of the
// message group.
//
// Arguments are listed in push order; handlers pop them in reverse. A line
// number outside 0 to count - 1 reads as nothing (result 0).
#include <cstdio>
#include <cstring>

#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "interface/button_group.h"
#include "script/script_files.h"
#include "shell/program_values.h"
#include "text/backlog.h"
#include "text/sound_state.h"

namespace adv {
namespace {

// Sets the script result and returns 1, the handled return of these handlers.
int32_t Result(ScriptContext* ctx, int32_t value) {
  AdvSetResult(ctx, value);
  return 1;
}

// The backlog's button sounds are effects of engine type 5.
constexpr int32_t ButtonSoundType = 5;
// The places of HistoryLog::buttonSounds.
enum : int32_t { HistoryClickSound = 0, HistoryHoverSound = 1, HistoryExtraSound = 2 };

// Forces the top byte to 0xFF. For example, 0x00FF8000 becomes 0xFFFF8000.
uint32_t Opaque(uint32_t colour) { return colour | 0xFF000000u; }

bool IsLine(const HistoryLog& log, int32_t line) { return line >= 0 && line < log.count; }

// Copies at most N - 1 bytes and zero-fills the rest, so the field is always terminated and keeps
// no stale bytes. With N = 8, "abcdefghij" becomes "abcdefg".
template <size_t N>
void CopyName(char (&field)[N], const FileNameArg& name) {
  const size_t length = strnlen(name.text, N - 1);
  std::memcpy(field, name.text, length);
  std::memset(field + length, 0, N - length);
}

int32_t CmdSetHistory(ScriptContext* ctx) {
  AdvHistorySet(ctx, 5);
  return 1;
}

int32_t CmdSetHistoryMark(ScriptContext* ctx) {
  AdvHistorySet(ctx, 6);
  return 1;
}

// Pops nine values, so the highlight colour is pushed first and nameX last. Both colours are made
// opaque.
int32_t CmdHistoryInit(ScriptContext* ctx) {
  HistoryLog& log = ctx->historyLog;
  log.nameX = PopInt(ctx);
  log.nameY = PopInt(ctx);
  log.textX = PopInt(ctx);
  log.textY = PopInt(ctx);
  log.badgeX = PopInt(ctx);
  log.badgeY = PopInt(ctx);
  log.lineGap = PopInt(ctx);
  log.normalColour = Opaque(static_cast<uint32_t>(PopInt(ctx)));
  log.highlightColour = Opaque(static_cast<uint32_t>(PopInt(ctx)));
  const ProgramValues& values = AdvProgramValues();
  // The view rectangle falls back to 0, 0, game width, game height until history_set_rect changes
  // it.
  log.viewRect[0] = 0;
  log.viewRect[1] = 0;
  log.viewRect[2] = values.gameWidth;
  log.viewRect[3] = values.gameHeight;
  // The lines and the badge are cleared, but the no-history flag and the line jump are kept,
  // unlike AdvHistoryClear, which also clears the flag.
  std::memset(log.entries, 0, sizeof(log.entries));
  log.count = 0;
  log.badgeOn = 0;
  std::memset(log.badgeImage, 0, sizeof(log.badgeImage));
  AdvLog(LogKeyCommand, "history_init %d, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x", log.nameX, log.nameY, log.textX,
         log.textY, log.badgeX, log.badgeY, log.lineGap, log.normalColour, log.highlightColour);
  return 1;
}

int32_t CmdHistoryBegin(ScriptContext* ctx) {
  AdvHistoryViewOpen(ctx);
  AdvLog(LogKeyCommand, "history_begin");
  return 1;
}

int32_t CmdHistoryEnd(ScriptContext* ctx) {
  // viewOpen is cleared before the release, so history_update stops driving the view.
  ctx->historyLog.viewOpen = 0;
  AdvHistoryViewRelease(ctx);
  AdvLog(LogKeyCommand, "history_end");
  return 1;
}

int32_t CmdHistoryGetCount(ScriptContext* ctx) { return Result(ctx, ctx->historyLog.count); }

int32_t CmdHistorySetPos(ScriptContext* ctx) {
  const int32_t line = PopInt(ctx);
  // Redraws only when the requested first line differs from the current one.
  if (line != ctx->historyLog.position) AdvHistoryDraw(ctx, line);
  return 1;
}

int32_t CmdHistoryGetHeight(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "[%d] history_get_height", ctx->historyLog.height);
  return Result(ctx, ctx->historyLog.height);
}

int32_t CmdHistoryUpdate(ScriptContext* ctx) {
  if (ctx->historyLog.viewOpen) AdvHistoryViewUpdate(ctx);
  // The result is 1 whether or not the view is open.
  return Result(ctx, 1);
}

int32_t CmdHistoryGetPos(ScriptContext* ctx) { return Result(ctx, ctx->historyLog.position); }
int32_t CmdHistoryGetMaxPos(ScriptContext* ctx) { return Result(ctx, ctx->historyLog.scrollLimit); }
int32_t CmdHistoryGetViewCount(ScriptContext* ctx) { return Result(ctx, ctx->historyLog.viewCount); }

int32_t CmdHistorySetRect(ScriptContext* ctx) {
  int32_t* rect = ctx->historyLog.viewRect;
  // The four values fill viewRect in the same order as history_init's default.
  rect[0] = PopInt(ctx);
  rect[1] = PopInt(ctx);
  rect[2] = PopInt(ctx);
  rect[3] = PopInt(ctx);
  AdvLog(LogKeyCommand, "history_set_rect %d, %d, %d, %d", rect[0], rect[1], rect[2], rect[3]);
  return 1;
}

int32_t CmdHistoryClear(ScriptContext* ctx) {
  AdvHistoryClear(&ctx->historyLog);
  // The history jump-file position words.
  ctx->systemMemory[509] = 0;
  ctx->systemMemory[511] = 0;
  AdvLog(LogKeyCommand, "history_clear");
  return 1;
}

int32_t CmdHistorySet(ScriptContext* ctx) {
  const FileNameArg image = PopFileName(ctx, MarkAccess::No);
  HistoryLog& log = ctx->historyLog;
  // The badge stays on until history_init clears it; this command only turns it on.
  log.badgeOn = 1;
  CopyName(log.badgeImage, image);
  AdvLog(LogKeyCommand, "history_set %s", log.badgeImage);
  return 1;
}

int32_t CmdHistorySetFace(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  // Face buttons and face lines are set together, so they always agree after this call.
  ctx->backlogButtonSettings[HistoryFaceButtons] = on != 0;
  ctx->backlogButtonSettings[HistoryFaceLine] = on != 0;
  ctx->historyLog.faceX = x;
  ctx->historyLog.faceY = y;
  return 1;
}

// The same pair of flags as history_set_face, without a position.
int32_t CmdHistorySetFaceLine(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx) != 0;
  ctx->backlogButtonSettings[HistoryFaceLine] = on;
  ctx->backlogButtonSettings[HistoryFaceButtons] = on;
  return 1;
}

// Stops and releases a sound handle of the backlog and clears it.
void ReleaseSound(uint32_t& handle) {
  // A zero handle means there is no sound to stop.
  if (!handle) return;
  TevSoundStop(handle);
  TevSoundRelease(handle);
  handle = 0;
}

void ReleaseButtonSounds(HistoryLog& log) {
  for (uint32_t& handle : log.buttonSounds) ReleaseSound(handle);
}

// The face group's sound of a btn_init operand (0 none), loaded again for the
// backlog.
uint32_t LoadGroupSound(ScriptContext* ctx, uint32_t operand) {
  if (!operand) return 0;
  char name[FileNameSize + 1] = {};
  AdvGetFileOperand(name, ctx->tables, operand, 1);
  return name[0] ? AdvSoundLoad(name, ButtonSoundType, nullptr) : 0;
}

int32_t CmdHistorySetBtnSound(ScriptContext* ctx) {
  const int32_t group = PopInt(ctx);
  const FileNameArg sound = PopFileName(ctx, MarkAccess::Yes);
  const int32_t label = PopInt(ctx);
  HistoryLog& log = ctx->historyLog;
  // The group is always recorded. The label stays 0 when face buttons are off, since the handler
  // returns before setting it.
  log.faceGroup = group;
  log.faceLabel = 0;
  if (!ctx->backlogButtonSettings[HistoryFaceButtons]) return 1;
  // Sounds loaded by an earlier call are not left behind.
  ReleaseButtonSounds(log);
  if (group >= 0 && group < ButtonGroupTotal) {
    const ButtonGroup& buttons = ctx->buttonSystem.groups[group];
    // The group's sound 1 becomes the click sound and sound 0 the hover sound.
    log.buttonSounds[HistoryClickSound] = LoadGroupSound(ctx, buttons.nSound[1]);
    log.buttonSounds[HistoryHoverSound] = LoadGroupSound(ctx, buttons.nSound[0]);
  } else {
    // An out-of-range group loads no group sounds, but the extra sound and the label are still
    // set.
    AdvLog(LogKeyError, "history_set_btn_sound : group %d out of range", group);
  }
  // With no name, the extra slot stays 0 because the release above cleared it.
  if (!sound.empty()) log.buttonSounds[HistoryExtraSound] = AdvSoundLoad(sound.text, ButtonSoundType, nullptr);
  log.faceLabel = label;
  return 1;
}

int32_t CmdHistoryBtnSoundRelease(ScriptContext* ctx) {
  // The sounds are released only while face buttons are on.
  if (ctx->backlogButtonSettings[HistoryFaceButtons]) ReleaseButtonSounds(ctx->historyLog);
  return 1;
}

int32_t CmdHistorySetFaceCall(ScriptContext* ctx) {
  ctx->historyLog.faceLabel = PopInt(ctx);
  AdvLog(LogKeyCommand, "history_set_face_call %d", ctx->historyLog.faceLabel);
  return 1;
}

int32_t CmdHistorySetFaceSound(ScriptContext* ctx) {
  const FileNameArg sound = PopFileName(ctx, MarkAccess::Yes);
  AdvLog(LogKeyCommand, "history_set_face_sound %s", sound.text);
  // An empty name keeps the current face sound.
  if (sound.empty()) return 1;
  uint32_t& voice = ctx->historyLog.faceVoice;
  ReleaseSound(voice);  // an earlier face sound is not left behind
  voice = AdvSoundLoad(sound.text, ButtonSoundType, nullptr);
  return 1;
}

int32_t CmdHistorySetFaceSoundRelease(ScriptContext* ctx) {
  ReleaseSound(ctx->historyLog.faceVoice);
  AdvLog(LogKeyCommand, "history_set_face_sound_release");
  return 1;
}

// Pops the line, then the name, voice and text destinations. If any destination is not a string
// register, the result is 0 and the handler returns 0.
int32_t CmdHistoryGetText(ScriptContext* ctx) {
  const int32_t line = PopInt(ctx);
  char* name = AdvDestinationRegister(static_cast<uint32_t>(PopInt(ctx)));
  char* voice = AdvDestinationRegister(static_cast<uint32_t>(PopInt(ctx)));
  char* text = AdvDestinationRegister(static_cast<uint32_t>(PopInt(ctx)));
  if (!name || !voice || !text) {
    AdvLogNotStringType("history_get_text");
    AdvSetResult(ctx, 0);
    return 0;
  }
  const HistoryLog& log = ctx->historyLog;
  // A line out of range sets the result to 0 and leaves the registers untouched.
  if (!IsLine(log, line)) return Result(ctx, 0);
  const HistoryEntry& entry = log.entries[line];
  AdvLog(LogKeyCommand, "history_get_text %s %s %s", entry.name, entry.voice, entry.text);
  // strnlen bounds each copy to its field, even if the field holds no terminator.
  AdvStringRegisterSet(name, std::string_view(entry.name, strnlen(entry.name, sizeof(entry.name))));
  AdvStringRegisterSet(voice, std::string_view(entry.voice, strnlen(entry.voice, sizeof(entry.voice))));
  AdvStringRegisterSet(text, std::string_view(entry.text, strnlen(entry.text, sizeof(entry.text))));
  // The result is the line's code position.
  return Result(ctx, entry.position);
}

int32_t CmdHistoryGetSaveId(ScriptContext* ctx) {
  const int32_t line = PopInt(ctx);
  const HistoryLog& log = ctx->historyLog;
  // Gives 0 for a line outside the count.
  return Result(ctx, IsLine(log, line) ? log.entries[line].jumpFileId : 0);
}

int32_t CmdHistorySetLineBtn(ScriptContext* ctx) {
  const int32_t group = PopInt(ctx);
  const FileNameArg image = PopFileName(ctx, MarkAccess::No);
  const int32_t click = PopInt(ctx);
  const int32_t on = PopInt(ctx);
  const int32_t jump = PopInt(ctx);
  HistoryLog& log = ctx->historyLog;
  // The group, click label and jump are reset first, so they stay 0 while line buttons are off,
  // though the image and mouse-on label keep their old values.
  log.lineGroup = 0;
  log.lineClickLabel = 0;
  log.lineJump = 0;
  if (!ctx->backlogButtonSettings[HistoryLineButtons]) return 1;
  log.lineGroup = group;
  CopyName(log.lineImage, image);
  log.lineClickLabel = click;
  log.lineOnLabel = on;
  // The label becomes a code offset, 0 for none, which AdvHistoryLineJump later returns.
  log.lineJump = jump ? AdvLabelOffset(ctx->tables, static_cast<uint32_t>(jump)) : 0;
  return 1;
}

int32_t CmdHistoryClearLineBtn(ScriptContext* ctx) {
  // Clearing keeps the image and the jump offset.
  if (ctx->backlogButtonSettings[HistoryLineButtons]) {
    HistoryLog& log = ctx->historyLog;
    log.lineGroup = 0;
    log.lineClickLabel = 0;
    log.lineOnLabel = 0;
  }
  return 1;
}

int32_t CmdHistoryEnableLineBtn(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  // Turns line buttons on or off and records their position.
  ctx->backlogButtonSettings[HistoryLineButtons] = on != 0;
  ctx->historyLog.lineX = x;
  ctx->historyLog.lineY = y;
  return 1;
}

int32_t CmdHistorySetLineImage(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  const FileNameArg image = PopFileName(ctx, MarkAccess::No);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  // The decoration flag, image and position are always replaced, even when the flag is turned off.
  ctx->backlogButtonSettings[HistoryDecoration] = on != 0;
  HistoryLog& log = ctx->historyLog;
  CopyName(log.decorationImage, image);
  log.decorationX = x;
  log.decorationY = y;
  return 1;
}

}  // namespace

// Binds each backlog command, including set_history and set_history_mark, to its handler.
void AdvHistoryCommandsBind() {
  AdvCommandBind(Command::set_history, CmdSetHistory);
  AdvCommandBind(Command::set_history_mark, CmdSetHistoryMark);
  AdvCommandBind(Command::history_init, CmdHistoryInit);
  AdvCommandBind(Command::history_begin, CmdHistoryBegin);
  AdvCommandBind(Command::history_end, CmdHistoryEnd);
  AdvCommandBind(Command::history_get_count, CmdHistoryGetCount);
  AdvCommandBind(Command::history_set_pos, CmdHistorySetPos);
  AdvCommandBind(Command::history_get_height, CmdHistoryGetHeight);
  AdvCommandBind(Command::history_update, CmdHistoryUpdate);
  AdvCommandBind(Command::history_get_pos, CmdHistoryGetPos);
  AdvCommandBind(Command::history_get_max_pos, CmdHistoryGetMaxPos);
  AdvCommandBind(Command::history_get_view_count, CmdHistoryGetViewCount);
  AdvCommandBind(Command::history_set_rect, CmdHistorySetRect);
  AdvCommandBind(Command::history_clear, CmdHistoryClear);
  AdvCommandBind(Command::history_set, CmdHistorySet);
  AdvCommandBind(Command::history_set_face, CmdHistorySetFace);
  AdvCommandBind(Command::history_set_face_line, CmdHistorySetFaceLine);
  AdvCommandBind(Command::history_set_btn_sound, CmdHistorySetBtnSound);
  AdvCommandBind(Command::history_btn_sound_release, CmdHistoryBtnSoundRelease);
  AdvCommandBind(Command::history_set_face_call, CmdHistorySetFaceCall);
  AdvCommandBind(Command::history_set_face_sound, CmdHistorySetFaceSound);
  AdvCommandBind(Command::history_set_face_sound_release, CmdHistorySetFaceSoundRelease);
  AdvCommandBind(Command::history_get_text, CmdHistoryGetText);
  AdvCommandBind(Command::history_get_save_id, CmdHistoryGetSaveId);
  AdvCommandBind(Command::history_set_line_btn, CmdHistorySetLineBtn);
  AdvCommandBind(Command::history_clear_line_btn, CmdHistoryClearLineBtn);
  AdvCommandBind(Command::history_enable_line_btn, CmdHistoryEnableLineBtn);
  AdvCommandBind(Command::history_set_line_image, CmdHistorySetLineImage);
}

}  // namespace adv
