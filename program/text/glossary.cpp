// Glossary words: recording while a message is drawn, the start and end
// calls, and the glossary commands.
//
// Arguments are listed in push order; handlers pop them in reverse. An entry
// number outside 0-31 reads as nothing (result 0).
#include "text/glossary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "text/message_layout.h"

namespace adv {
namespace {

// Recording wraps through this index: when a word ends, counter 30 becomes 31, and the next
// AdvTipsWordBegin resets it to 0.
constexpr int32_t LastEntry = TipsEntryCount - 1;

bool IsLeadByte(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

// Copies [begin, end) into out (TipsStringSize bytes), cut so that no
// double-byte character is halved.
void CopyRange(char* out, const char* begin, const char* end) {
  std::memset(out, 0, TipsStringSize);
  if (!begin || !end || end <= begin) return;
  const size_t length = static_cast<size_t>(end - begin);
  size_t n = 0;
  while (n < length && begin[n]) {
    // A lead byte counts as two bytes only when its second byte is inside the range and is not
    // NUL.
    const size_t unit = IsLeadByte(static_cast<uint8_t>(begin[n])) && n + 1 < length && begin[n + 1] ? 2 : 1;
    if (n + unit > TipsStringSize - 1) break;
    n += unit;
  }
  std::memcpy(out, begin, n);
}

// The recording's state during one draw.
struct Recording {
  const char* splitAt = nullptr;
};
Recording recording;

// No recording happens without a script context or while the history log view is open; font
// colours are then left alone too.
TipsTable* RecordingTable() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx || ctx->historyLog.viewOpen) return nullptr;
  return &ctx->tipsTable;
}

TipsEntry& CurrentEntry(TipsTable* table) {
  // An out-of-range counter is reset to 0, so the returned entry always lies inside the table.
  if (table->counter < 0 || table->counter > LastEntry) table->counter = 0;
  return table->entries[table->counter];
}

void Call(ScriptContext* ctx, uint32_t label) {
  // The current pc is pushed as the return point; without a successful push there is no jump.
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, 0)) return;
  AdvCodeJump(ctx, label);
}

}  // namespace

void AdvTipsStartCall(ScriptContext* ctx) {
  TipsTable& table = ctx->tipsTable;
  // paused is set on each call, so a second start call waits until an end call or tips_pause
  // clears it.
  if (table.paused || !table.startCallDue || !table.startLabel) return;
  Call(ctx, table.startLabel);
  table.paused = 1;
}

void AdvTipsEndCall(ScriptContext* ctx) {
  TipsTable& table = ctx->tipsTable;
  // An end call runs whether or not the table is paused, and it clears paused.
  if (!table.endCallDue || !table.endLabel) return;
  Call(ctx, table.endLabel);
  table.paused = 0;
}

void AdvTipsDrawBegin() {
  recording.splitAt = nullptr;
  // The start call is no longer due until a word ends during this draw.
  if (TipsTable* table = RecordingTable()) table->startCallDue = 0;
}

void AdvTipsWordBegin(int32_t number, int32_t penX, int32_t penY) {
  TipsTable* table = RecordingTable();
  if (!table) return;
  if (table->counter == LastEntry) table->counter = 0;
  TipsEntry& entry = CurrentEntry(table);
  entry.number = number;
  entry.startX = penX;
  entry.startY = penY;
  entry.wrapped = 0;
  entry.fontType = TevFontGetType();
  entry.fontSize = TevFontGetFontSize();
  entry.fontEffect = TevFontGetEffect();
  recording.splitAt = nullptr;
  // With tips colours on, the word is drawn in the tips colour from its first character.
  if (table->colourOn) TevFontSetColor(table->colour, table->effectColour);
}

void AdvTipsWordSplit(int32_t penX, int32_t newPenY, const char* splitAt) {
  TipsTable* table = RecordingTable();
  if (!table) return;
  TipsEntry& entry = CurrentEntry(table);
  const int32_t spacing = TextLayout.charSpacing;
  entry.wrapped = 1;
  // A word that starts at x 0 is not shifted; the shift happens here or at word end, never both on
  // a normal split word.
  if (entry.startX >= 1) entry.startX += spacing;
  entry.firstEndX = penX + spacing;
  entry.firstBottom = newPenY;
  entry.secondX = 0;
  // The second line starts at x 0 on the new pen line.
  entry.secondY = newPenY;
  recording.splitAt = splitAt;
}

void AdvTipsWordEnd(const char* word, const char* end, int32_t penX, int32_t penY, int32_t pitch, int32_t size,
                    ColourPair callPair) {
  TipsTable* table = RecordingTable();
  if (!table) return;
  TipsEntry& entry = CurrentEntry(table);
  const int32_t spacing = TextLayout.charSpacing;
  CopyRange(entry.word, word, end);
  // Both parts are cleared first, so an unwrapped word leaves them empty.
  CopyRange(entry.firstPart, nullptr, nullptr);
  CopyRange(entry.secondPart, nullptr, nullptr);
  const char* split = recording.splitAt;
  // The parts are filled only when the split point lies inside this word's text.
  if (entry.wrapped && split && split >= word && split <= end) {
    entry.secondEndX = penX + spacing;
    entry.secondBottom = penY + pitch;
    CopyRange(entry.firstPart, word, split);
    CopyRange(entry.secondPart, split, end);
  } else {
    // The single-line case: the bottom is the pen y plus the pitch, and startX 100 with spacing 2
    // becomes 102.
    entry.firstBottom = penY + pitch;
    if (entry.startX >= 1) entry.startX += spacing;
    entry.firstEndX = penX + spacing;
  }
  recording.splitAt = nullptr;
  entry.endSize = size;
  entry.endPitch = pitch;
  // Advances to the next slot, wrapping from the last entry to 1.
  table->counter = table->counter >= LastEntry ? 1 : table->counter + 1;
  table->startCallDue = 1;
  table->endCallDue = 1;
  // Like "</c>", the end of a word goes back to the draw's own colours, not to
  // a colour tag that came before the word.
  if (table->colourOn) TevFontSetColor(callPair.text, callPair.effect);
}

// ---- Commands ----

namespace {

// Sets value as the command result and returns 1.
int32_t Result(ScriptContext* ctx, int32_t value) {
  AdvSetResult(ctx, value);
  return 1;
}

// Valid entry numbers run from 0 to LastEntry.
bool IsEntry(int32_t entry) { return entry >= 0 && entry <= LastEntry; }

int32_t CmdTipsSetLabel(ScriptContext* ctx) {
  // Pops the start label, then the end label; 0 means no call.
  const auto start = static_cast<uint32_t>(PopInt(ctx));
  const auto end = static_cast<uint32_t>(PopInt(ctx));
  TipsTable& table = ctx->tipsTable;
  table.startLabel = start ? AdvLabelOffset(ctx->tables, start) : 0;
  table.endLabel = end ? AdvLabelOffset(ctx->tables, end) : 0;
  // Every entry is cleared but the counter is kept, so numbering continues from where it was.
  std::memset(table.entries, 0, sizeof(table.entries));
  return 1;
}

int32_t CmdTipsGetIndex(ScriptContext* ctx) {
  const int32_t counter = ctx->tipsTable.counter;
  // counter - 1 is the entry written last; a counter of 0 gives 0 as well.
  return Result(ctx, counter > 0 ? counter - 1 : 0);
}

int32_t CmdTipsGetStr(ScriptContext* ctx) {
  const int32_t entry = PopInt(ctx);
  const auto target = static_cast<uint32_t>(PopInt(ctx));
  const int32_t which = PopInt(ctx);
  if (!IsEntry(entry)) return Result(ctx, 0);
  // The unsigned cast also rejects negative values; both this error and the one below make the
  // handler return 0.
  if (static_cast<uint32_t>(which) > 2) {
    AdvLog(LogKeyError, "tips_get_str : [%d]バッファ指定ミス", which);
    AdvSetResult(ctx, 0);
    return 0;
  }
  char* stringRegister = AdvDestinationRegister(target);
  if (!stringRegister) {
    AdvLogNotStringType("tips_get_str");
    AdvSetResult(ctx, 0);
    return 0;
  }
  const TipsEntry& record = ctx->tipsTable.entries[entry];
  // Index 0 is the whole word, 1 and 2 the first and second line parts, which stay empty unless
  // the word wrapped.
  const char* strings[3] = {record.word, record.firstPart, record.secondPart};
  const char* text = strings[which];
  AdvStringRegisterSet(stringRegister, std::string_view(text, strnlen(text, TipsStringSize)));
  AdvLog(LogKeyCommand, "tips_get_str %s", stringRegister);
  // The result is the entry's word number, not a success flag.
  return Result(ctx, record.number);
}

// The addition of a font effect to a size: 0, 2, 2, 4 for effects 0-3; for
// another effect the whole value is 0.
int32_t WithEffect(int32_t value, int32_t effect) {
  // Size 24 with effect 3 gives 28; effect 5 gives 0.
  static constexpr int32_t added[4] = {0, 2, 2, 4};
  return static_cast<uint32_t>(effect) < 4 ? value + added[effect] : 0;
}

int32_t CmdTipsGetParam(ScriptContext* ctx) {
  const int32_t entry = PopInt(ctx);
  const int32_t param = PopInt(ctx);
  AdvLog(LogKeyCommand, "tips_get_param %d %d", entry, param);
  // An entry out of range gives 0, the same as any unknown param.
  if (!IsEntry(entry)) return Result(ctx, 0);
  const TipsEntry& e = ctx->tipsTable.entries[entry];
  const MessageWindow& window = ctx->messageWindow;
  const int32_t words[9] = {e.number, e.startX, e.startY, e.firstEndX, e.firstBottom,
                            e.secondX, e.secondY, e.secondEndX, e.secondBottom};
  int32_t value = 0;
  // Params 0-8 are the recorded layout values; 12-17 read the message window as it is now, not as
  // it was when the word was recorded.
  if (param >= 0 && param <= 8) {
    value = words[param];
  } else {
    switch (param) {
      case 9: value = e.wrapped ? 1 : 0; break;
      case 10: value = WithEffect(e.endSize, e.fontEffect); break;
      case 11: value = WithEffect(e.endPitch, e.fontEffect); break;
      case 12: value = window.nFontSize; break;
      case 13: value = window.nTextX; break;
      case 14: value = window.nTextY; break;
      case 15: value = window.nNameX; break;
      case 16: value = window.nNameY; break;
      case 17: value = window.nRubySize; break;
      case 18: value = e.fontType; break;
      case 19: value = e.fontSize; break;
      case 20: value = e.fontEffect; break;
      default: break;
    }
  }
  return Result(ctx, value);
}

int32_t CmdTipsReset(ScriptContext* ctx) {
  TipsTable& table = ctx->tipsTable;
  const int32_t counter = table.counter;
  // Only the current entry and entry 0 are cleared; the rest keep their data, but counter 0 hides
  // them from tips_search.
  if (IsEntry(counter)) std::memset(&table.entries[counter], 0, sizeof(TipsEntry));
  std::memset(&table.entries[0], 0, sizeof(TipsEntry));
  table.counter = 0;
  // The start call becomes due again and the end call no longer is.
  table.startCallDue = 1;
  table.endCallDue = 0;
  AdvLog(LogKeyCommand, "tips_reset %d", counter);
  return 1;
}

int32_t CmdTipsSearch(ScriptContext* ctx) {
  const auto operand = static_cast<uint32_t>(PopInt(ctx));
  if (!IsStringRefOperand(operand)) {
    AdvLogNotStringType("tips_search");
    return Result(ctx, -1);
  }
  const std::string word = AdvOperandText(ctx, operand);
  const TipsTable& table = ctx->tipsTable;
  int32_t found = -1;
  // Only entries below the counter are searched, with the counter clamped to 0..TipsEntryCount.
  const int32_t below = std::min(std::max(table.counter, 0), TipsEntryCount);
  for (int32_t n = 0; n < below; ++n) {
    const TipsEntry& entry = table.entries[n];
    // found is overwritten on each match, so the last match wins.
    if (word == std::string_view(entry.word, strnlen(entry.word, TipsStringSize))) found = n;
  }
  AdvLog(LogKeyCommand, "tips_search [%s] %d", word.c_str(), found);
  return Result(ctx, found);
}

int32_t CmdTipsSetColor(ScriptContext* ctx) {
  const auto colour = static_cast<uint32_t>(PopInt(ctx));
  const auto effect = static_cast<uint32_t>(PopInt(ctx));
  TipsTable& table = ctx->tipsTable;
  // 0xFFFFFFFF turns tips colours off; the effect colour is ignored then.
  if (colour == 0xFFFFFFFFu) {
    table.colourOn = 0;
  } else {
    table.colour = colour;
    table.effectColour = effect;
    table.colourOn = 1;
  }
  AdvLog(LogKeyCommand, "tips_set_color [%d] [%x][%x]", table.colourOn, colour, effect);
  return 1;
}

int32_t CmdTipsStop(ScriptContext* ctx) {
  TipsTable& table = ctx->tipsTable;
  table.startCallDue = 0;
  // The start call is stopped, while an end call is still due.
  table.endCallDue = 1;
  AdvLog(LogKeyCommand, "tips_stop %d", table.counter);
  return 1;
}

int32_t CmdTipsGetFlag(ScriptContext* ctx) {
  const int32_t paused = ctx->tipsTable.paused;
  AdvLog(LogKeyCommand, "[%d]tips_get_flag", paused);
  return Result(ctx, paused);
}

int32_t CmdTipsInit(ScriptContext* ctx) {
  // Clears the labels, entries, counter, pause state and colour setting in one step.
  std::memset(&ctx->tipsTable, 0, sizeof(ctx->tipsTable));
  AdvLog(LogKeyCommand, "tips_init");
  return 1;
}

int32_t CmdTipsPause(ScriptContext* ctx) {
  TipsTable& table = ctx->tipsTable;
  const int32_t before = table.paused;
  // Toggles the pause state; the result is its value before the toggle.
  table.paused = before ? 0 : 1;
  AdvLog(LogKeyCommand, "[%d]tips_pause", before);
  return Result(ctx, before);
}

}  // namespace

// Binds the eleven glossary commands to their handlers.
void AdvGlossaryCommandsBind() {
  AdvCommandBind(Command::tips_set_label, CmdTipsSetLabel);
  AdvCommandBind(Command::tips_get_index, CmdTipsGetIndex);
  AdvCommandBind(Command::tips_get_str, CmdTipsGetStr);
  AdvCommandBind(Command::tips_get_param, CmdTipsGetParam);
  AdvCommandBind(Command::tips_reset, CmdTipsReset);
  AdvCommandBind(Command::tips_search, CmdTipsSearch);
  AdvCommandBind(Command::tips_set_color, CmdTipsSetColor);
  AdvCommandBind(Command::tips_stop, CmdTipsStop);
  AdvCommandBind(Command::tips_get_flag, CmdTipsGetFlag);
  AdvCommandBind(Command::tips_init, CmdTipsInit);
  AdvCommandBind(Command::tips_pause, CmdTipsPause);
}

}  // namespace adv
