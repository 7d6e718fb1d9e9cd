// The player-name box and its commands (see player_name.h). Arguments are
// listed in push order, so each handler pops them last first:
//
//   0x120016 player_name_set_begin (font size, h, w, y, x, maximum characters, initial text)
//   0x120017 player_name_set_end ()      0x120018 player_name_set_check ()
//   0x120019 player_name_update ()       0x12001a player_name_reset ()
//   0x12001b player_name_set_direct (text)
//   0x120002 is_playername ()
//
// A name is accepted when it is made of double-byte characters only and is
// not all full-width spaces; anything else is refused with a beep and the
// box gets the stored name back.
#include "interface/player_name.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "sys/dialog.h"
#include "sys/edit_box.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/window.h"

namespace adv {

// The open box: its window side (drawn by the UI thread), the rectangles it
// was laid out for, and the text typed so far.
struct PlayerNameBox {
  int32_t state = 0;  // 1 open, 2 checked
  int32_t lastWidth = 0;
  int32_t lastHeight = 0;
  int32_t lastMode = 0;
  int32_t gameX = 0, gameY = 0, gameW = 0, gameH = 0, fontSize = 0;
  int32_t windowX = 0, windowY = 0, windowW = 0, windowH = 0, fontHeight = 0;
  std::mutex lock;  // guards text and edit: the UI thread types, the script reads
  std::string text;
  sys::EditBox* edit = nullptr;  // the field on screen; null without a display
};

namespace {

// The stored name's field.
constexpr size_t NameField = sizeof(PlayerNameState::name);
// The box's text and the initial text are read up to this many bytes.
constexpr size_t BoxTextLimit = 260;
constexpr size_t InitialTextLimit = BoxTextLimit + TextArgHeaderSize;
constexpr uint8_t FullWidthSpace[2] = {0x81, 0x40};

bool IsLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

std::string StoredName(const PlayerNameState& state) {
  const size_t length = std::min<size_t>(static_cast<size_t>(std::max(state.length, 0)), NameField);
  return std::string(state.name, strnlen(state.name, length));
}

void StoreName(PlayerNameState& state, const std::string& text) {
  std::memset(state.name, 0, NameField);
  const size_t length = std::min(text.size(), NameField);
  std::memcpy(state.name, text.data(), length);
  state.length = static_cast<int32_t>(length);
}

// The part of text a name keeps: at most maxBytes and one byte short of the
// name's field, cut after a whole character (a double-byte character is
// never halved).
std::string NameWithin(const std::string& text, int32_t maxBytes) {
  const size_t limit = std::min<size_t>(static_cast<size_t>(std::max(maxBytes, 0)), NameField - 1);
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = IsLeadByte(static_cast<uint8_t>(text[end])) && end + 1 < text.size() ? 2 : 1;
    if (end + length > limit) break;
    end += length;
  }
  return text.substr(0, end);
}

// A name of double-byte characters, not all full-width spaces.
bool NameAcceptable(const std::string& text) {
  if (text.empty()) return false;
  bool allSpaces = true;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (!IsLeadByte(lead) || i + 1 >= text.size()) return false;
    if (lead != FullWidthSpace[0] || static_cast<uint8_t>(text[i + 1]) != FullWidthSpace[1]) allSpaces = false;
    i += 2;
  }
  return !allSpaces;
}

void OverflowBox(const char* caption) {
  sys::messageBox(TevGetWindowHandle(), sys::cp932("バッファオーバー"), caption, sys::MbIconWarning | sys::MbTopmost);
}

// ---- Window-thread operations ----

// The box's rectangle in the game window's client area: the layout's
// window rectangle, which in full screen already stands where the picture
// does inside the window (its letterbox).
sys::Rect ClientRect(const PlayerNameBox& box) {
  return {box.windowX, box.windowY, box.windowX + box.windowW, box.windowY + box.windowH};
}

// The bold face of the engine's font type: mincho for type 1, else gothic.
const char* FontFamily() { return TevFontGetType() == 1 ? "ＭＳ 明朝" : "ＭＳ ゴシック"; }

// Shows the box in the game window at its rectangle, over the picture; what
// the player types there becomes the box's text. Without a display the box has no field and
// its text changes only through AdvPlayerNameBoxSetText.
void AdvPlayerNameBoxCreate(intptr_t argument) {
  auto* box = reinterpret_cast<PlayerNameBox*>(argument);
  if (!sys::videoIsUp()) return;
  sys::EditBoxDesc desc;
  desc.parent = static_cast<sys::Window*>(TevGetWindowHandle());
  desc.rect = ClientRect(*box);
  desc.fontHeight = box->fontHeight;
  desc.fontFamily = FontFamily();
  desc.weight = 700;
  desc.limit = BoxTextLimit;
  {
    std::lock_guard<std::mutex> guard(box->lock);
    desc.text = box->text;
  }
  desc.onChange = [box](const std::string& text) {
    std::lock_guard<std::mutex> guard(box->lock);
    box->text = text;
  };
  sys::EditBox* edit = sys::editBoxCreate(desc);
  if (!edit) {
    sys::messageBox(TevGetWindowHandle(), sys::cp932("名前変更に失敗"), sys::cp932("エラー"),
                    sys::MbIconWarning | sys::MbTopmost);
    return;
  }
  std::lock_guard<std::mutex> guard(box->lock);
  box->edit = edit;
}

// Moves the field to the box's new rectangle with a font of the new height.
void AdvPlayerNameBoxRefresh(intptr_t argument) {
  auto* box = reinterpret_cast<PlayerNameBox*>(argument);
  sys::EditBox* edit = nullptr;
  {
    std::lock_guard<std::mutex> guard(box->lock);
    edit = box->edit;
  }
  if (edit) sys::editBoxPlace(edit, ClientRect(*box), box->fontHeight);
}

void BoxDestroy(intptr_t argument) {
  auto* box = reinterpret_cast<PlayerNameBox*>(argument);
  sys::editBoxDestroy(box->edit);
  delete box;
}

// Runs a window-thread operation there, or here when there is no window.
void OnWindowThread(ProcessCallback operation, PlayerNameBox* box) {
  if (!TevAttachProcess(operation, reinterpret_cast<intptr_t>(box))) operation(reinterpret_cast<intptr_t>(box));
}

// ---- Commands ----

int32_t CmdPlayerNameSetBegin(ScriptContext* ctx) {
  const TextArg<InitialTextLimit> initial = PopText<InitialTextLimit>(ctx);
  const int32_t maxCharacters = PopInt(ctx);
  const int32_t x = PopInt(ctx);
  const int32_t y = PopInt(ctx);
  const int32_t w = PopInt(ctx);
  const int32_t h = PopInt(ctx);
  const int32_t fontSize = PopInt(ctx);
  const std::string text = initial.text();
  if (text.size() > NameField) {
    OverflowBox("player_name_set_begin");
    return 0;
  }
  PlayerNameState& state = ctx->playerNameState;
  AdvPlayerNameBoxDestroy();  // one box at a time
  auto* box = new PlayerNameBox();
  box->lastMode = TevCheckWindowMode();
  box->lastWidth = AdvProgramValues().gameWidth;
  box->lastHeight = AdvProgramValues().gameHeight;
  box->gameX = x;
  box->gameY = y;
  box->gameW = w;
  box->gameH = h;
  box->fontSize = fontSize;
  if (!AdvPlayerNameBoxLayout(box)) {
    box->windowX = x;
    box->windowY = y;
    box->windowW = w;
    box->windowH = h;
    box->fontHeight = fontSize;
  }
  // Two bytes a character, held within 32 bits for a script's huge count.
  state.maxBytes = static_cast<int32_t>(std::min<int64_t>(2 * int64_t{std::max(maxCharacters, 0)}, INT32_MAX));
  StoreName(state, NameWithin(text, state.maxBytes));
  box->text = text;
  box->state = 1;
  state.box = box;
  OnWindowThread(AdvPlayerNameBoxCreate, box);
  AdvLog(LogKeyCommand, "player_name_set_begin %s, %d, %d, %d, %d, %d, %d", text.c_str(), maxCharacters, x, y, w, h,
         fontSize);
  return 1;
}

int32_t CmdPlayerNameSetEnd(ScriptContext* ctx) {
  PlayerNameState& state = ctx->playerNameState;
  if (!state.box) {
    AdvLog(LogKeyCommand, "player_name_set_end not run");
    return 1;
  }
  if (state.box->state == 2) {
    StoreName(state, NameWithin(AdvPlayerNameBoxText(), state.maxBytes));
  }
  AdvPlayerNameBoxDestroy();
  AdvLog(LogKeyCommand, "player_name_set_end");
  return 1;
}

int32_t CmdPlayerNameSetCheck(ScriptContext* ctx) {
  PlayerNameState& state = ctx->playerNameState;
  if (!state.box || state.box->state != 1) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyCommand, "player_name_set_check not run");
    return 1;
  }
  std::string text = AdvPlayerNameBoxText();
  if (text.size() > BoxTextLimit) text.resize(BoxTextLimit);
  int32_t result = 0;
  if (!NameAcceptable(text)) {
    AdvPlayerNameBoxSetText(StoredName(state));
    sys::beep();
  } else {
    const std::string stored = StoredName(state);
    state.changed = text != stored ? 1 : 0;
    state.box->state = 2;
    result = 1;
  }
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d]player_name_set_check", result);
  return 1;
}

int32_t CmdPlayerNameUpdate(ScriptContext* ctx) {
  PlayerNameBox* box = ctx->playerNameState.box;
  if (box && box->state == 1 && AdvPlayerNameBoxLayout(box)) OnWindowThread(AdvPlayerNameBoxRefresh, box);
  return 1;
}

int32_t CmdPlayerNameReset(ScriptContext* ctx) {
  PlayerNameState& state = ctx->playerNameState;
  if (!state.box) {
    AdvLog(LogKeyCommand, "player_name_reset not run");
    return 1;
  }
  AdvPlayerNameBoxSetText(StoredName(state));
  AdvLog(LogKeyCommand, "player_name_reset");
  return 1;
}

int32_t CmdPlayerNameSetDirect(ScriptContext* ctx) {
  const std::string text = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), InitialTextLimit);
  if (text.size() > NameField) {
    OverflowBox("player_name_set_direct");
    return 0;
  }
  PlayerNameState& state = ctx->playerNameState;
  StoreName(state, text);
  state.maxBytes = state.length;
  AdvLog(LogKeyCommand, "player_name_set_direct %s", text.c_str());
  return 1;
}

int32_t CmdIsPlayername(ScriptContext* ctx) {
  const int32_t changed = ctx->playerNameState.changed;
  AdvSetResult(ctx, changed);
  AdvLog(LogKeyCommand, "[%d]is_playername", changed);
  return 1;
}

}  // namespace

std::string AdvPlayerNameBoxText() {
  ScriptContext* ctx = AdvGetScriptContext();
  PlayerNameBox* box = ctx ? ctx->playerNameState.box : nullptr;
  if (!box) return {};
  std::lock_guard<std::mutex> guard(box->lock);
  return box->text;
}

void AdvPlayerNameBoxSetText(const std::string& text) {
  ScriptContext* ctx = AdvGetScriptContext();
  PlayerNameBox* box = ctx ? ctx->playerNameState.box : nullptr;
  if (!box) return;
  std::lock_guard<std::mutex> guard(box->lock);
  box->text = text;
  sys::editBoxSetText(box->edit, text);
}

int32_t AdvPlayerNameBoxLayout(PlayerNameBox* box) {
  int32_t width = 0, height = 0;
  TevGetWindowSize(&width, &height);
  const int32_t mode = TevCheckWindowMode();
  if (width == box->lastWidth && height == box->lastHeight && mode == box->lastMode) return 0;
  box->lastWidth = width;
  box->lastHeight = height;
  box->lastMode = mode;
  const ProgramValues& values = AdvProgramValues();
  const double sx = values.gameWidth > 0 ? static_cast<double>(width) / values.gameWidth : 1.0;
  const double sy = values.gameHeight > 0 ? static_cast<double>(height) / values.gameHeight : 1.0;
  int32_t left = 0, top = 0;
  if (mode) TevWindowGetPos(&left, &top);
  box->windowX = static_cast<int32_t>(box->gameX * sx) + left;
  box->windowY = static_cast<int32_t>(box->gameY * sy) + top;
  box->windowW = static_cast<int32_t>(box->gameW * sx);
  box->windowH = static_cast<int32_t>(box->gameH * sy);
  box->fontHeight = static_cast<int32_t>(box->fontSize * sx);
  return 1;
}

void AdvPlayerNameBoxDestroy() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || !ctx->playerNameState.box) return;
  // The state lets go first: the script never sees a box the UI thread is
  // about to free.
  PlayerNameBox* box = ctx->playerNameState.box;
  ctx->playerNameState.box = nullptr;
  OnWindowThread(BoxDestroy, box);
}

// ---- The save-state block ----

void AdvPlayerNameStateWrite(SaveState* save, const PlayerNameState* state) {
  uint8_t block[SaveBlockPlayerName] = {};
  std::memcpy(block, state->name, NameField);
  const auto length = static_cast<uint32_t>(state->length);
  const auto changed = static_cast<uint32_t>(state->changed);
  std::memcpy(block + 32, &length, 4);
  std::memcpy(block + 36, &changed, 4);
  AdvSaveBufferWrite(save, block, sizeof(block));
}

int32_t AdvPlayerNameStateRead(SaveState* save, PlayerNameState* state) {
  uint8_t block[SaveBlockPlayerName] = {};
  if (!AdvSaveBufferRead(save, block, sizeof(block))) return 0;
  uint32_t length = 0, changed = 0;
  std::memcpy(&length, block + 32, 4);
  std::memcpy(&changed, block + 36, 4);
  std::memcpy(state->name, block, NameField);
  // A length from a file never reaches past the name's field.
  state->length = static_cast<int32_t>(std::min<uint32_t>(length, NameField));
  state->changed = changed ? 1 : 0;
  return 1;
}

void AdvPlayerNameCommandsBind() {
  AdvCommandBind(Command::player_name_set_begin, CmdPlayerNameSetBegin);
  AdvCommandBind(Command::player_name_set_end, CmdPlayerNameSetEnd);
  AdvCommandBind(Command::player_name_set_check, CmdPlayerNameSetCheck);
  AdvCommandBind(Command::player_name_update, CmdPlayerNameUpdate);
  AdvCommandBind(Command::player_name_reset, CmdPlayerNameReset);
  AdvCommandBind(Command::player_name_set_direct, CmdPlayerNameSetDirect);
  AdvCommandBind(Command::is_playername, CmdIsPlayername);
}

}  // namespace adv
