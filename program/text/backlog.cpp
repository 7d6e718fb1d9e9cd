// The backlog: its lines, the save-state block and set_history.
#include "text/backlog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "interface/button_group.h"
#include "script/command_args.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "text/message_layout.h"
#include "text/message_window.h"

namespace adv {
namespace {

bool IsLeadByte(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool IsTrailByte(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Makes a field read from a file end inside itself.
template <size_t N>
void EndInside(char (&field)[N]) {
  field[N - 1] = '\0';
}

}  // namespace

// Cuts at a character boundary. For example, with size 4 and a source of "a" followed by two
// double-byte characters, it copies "a" and the first character (3 bytes) and writes the
// terminator at out[3]. The loop test n + 1 < size keeps room for that terminator.
void AdvHistoryCutSjis(char* out, const char* source, size_t size) {
  // With size 0 nothing is written, not even a terminator.
  if (size == 0) return;
  size_t n = 0;
  // A null source yields an empty string.
  if (source) {
    while (source[n] && n + 1 < size) {
      const auto c = static_cast<uint8_t>(source[n]);
      if (!IsLeadByte(c)) {
        ++n;
        continue;
      }
      // A double-byte character: both bytes must fit and the second must be one.
      if (n + 2 > size - 1) break;
      // The lone lead byte is not copied, and nothing after it is copied either.
      if (!IsTrailByte(static_cast<uint8_t>(source[n + 1]))) break;
      n += 2;
    }
    std::memcpy(out, source, n);
  }
  // n is at most size - 1, so the terminator stays inside out.
  out[n] = '\0';
}

// The jump label and the view's settings are kept.
void AdvHistoryClear(HistoryLog* log) {
  std::memset(log->entries, 0, sizeof(log->entries));
  log->count = 0;
  log->noHistory = 0;
}

uint32_t AdvHistoryLineJump(const HistoryLog* log) { return log->lineJump; }

void AdvHistoryRecordingSet(HistoryLog* log, int32_t on) { log->noHistory = on ? 0 : 1; }

int32_t AdvHistoryRecordingIs(const HistoryLog* log) { return log->noHistory ? 0 : 1; }

// Entry 0 is always the line being built. Kinds 1 to 3 fill it, kind 4 shifts the lines and starts
// a fresh one, and kinds 5 and 6 commit it. AdvHistorySet calls them in the order 4, 1, 2, 3, then
// 5 or 6.
void AdvHistoryAppend(HistoryLog* log, const char* text, int32_t kind) {
  if (log->noHistory) return;
  HistoryEntry& entry = log->entries[0];
  ScriptContext* ctx = AdvGetScriptContext();
  switch (kind) {
    case 1:
      if (text) {
        AdvHistoryCutSjis(entry.name, text, sizeof(entry.name));
      } else {
        std::memset(entry.name, 0, sizeof(entry.name));
        // name[0] stays 0, so the name reads as empty, with 0x81 held in the byte after it.
        entry.name[1] = static_cast<char>(0x81);
      }
      break;
    case 2:
      AdvHistoryCutSjis(entry.text, text, sizeof(entry.text));
      break;
    case 3:
      AdvHistoryCutSjis(entry.voice, text, sizeof(entry.voice));
      break;
    case 4:
      // The ranges overlap, so memmove is needed. Entries 0 to 126 move to 1 to 127, and the
      // oldest line is lost.
      std::memmove(&log->entries[1], &log->entries[0], sizeof(HistoryEntry) * (HistoryLineCount - 1));
      std::memset(&entry, 0, sizeof(entry));
      entry.faceButton = ctx ? ctx->backlogButtonSettings[HistoryFaceLine] : 0;
      break;
    case 5:
    case 6:
      if (ctx) {
        entry.position = static_cast<int32_t>(kind == 5 ? ctx->lastInstructionPosition : ctx->saveState.mark);
        // systemMemory[509] is the same word that history_clear zeroes.
        entry.jumpFileId = ctx->systemMemory[509];
      }
      // The count grows only on a commit and never passes HistoryLineCount.
      log->count = std::min(log->count + 1, HistoryLineCount);
      break;
    default:
      break;
  }
}

// Pops in reverse of push order, so the script pushes text, name, then voice.
void AdvHistorySet(ScriptContext* ctx, int32_t kind) {
  MessageWindow* window = &ctx->messageWindow;
  const auto voice = static_cast<uint32_t>(PopInt(ctx));
  const auto name = static_cast<uint32_t>(PopInt(ctx));
  const auto text = static_cast<uint32_t>(PopInt(ctx));
  window->nVoice = voice;
  window->nName = name;
  window->nHistoryText = text;
  window->dwFlags = 0;
  uint32_t colour = 0, effect = 0;
  // The font colour and effect are saved here and restored at the end, so the command leaves them
  // as it found them.
  TevFontGetColor(&colour, &effect);

  HistoryLog* log = &ctx->historyLog;
  // The new line comes first, so the name, text and voice go into a zeroed entry 0.
  AdvHistoryAppend(log, nullptr, 4);
  char nameText[256];
  AdvHistoryAppend(log, AdvTextReadName(ctx, window, name, nameText) ? nameText : nullptr, 1);

  static char buffer[MessageTextSize + 4];
  static char expanded[MessageTextSize];
  AdvGetTextOperand(buffer, ctx->tables, text, sizeof(buffer));
  // Expands the text operand from 4 bytes into the buffer.
  AdvTextExpand(expanded, buffer + 4);
  AdvHistoryAppend(log, expanded, 2);
  std::snprintf(ctx->saveState.saveText, sizeof(ctx->saveState.saveText), "%s", expanded);
  AdvLog(LogKeyCommand, "set_history %s", expanded);

  char voiceName[FileNameSize + 1] = {};
  if (voice != NoOperand) AdvGetFileOperand(voiceName, ctx->tables, voice, 0);
  // szVoice is cleared even when there is no voice, so the previous line's voice does not stay.
  std::memset(window->szVoice, 0, sizeof(window->szVoice));
  const bool hasVoice = voiceName[0] != '\0';
  if (hasVoice) {
    AdvHistoryAppend(log, voiceName, 3);
    AdvHistoryCutSjis(window->szVoice, voiceName, sizeof(window->szVoice));
  }
  // The window's voice and record buttons show whether the line has a voice.
  const int32_t group = AdvTextWindowButtonGroup(window);
  // A negative group leaves the buttons untouched.
  if (group >= 0) {
    for (int32_t style : {int32_t(BTN_STYLE_VOICE), int32_t(BTN_STYLE_REC)}) {
      const int32_t button = AdvButtonStyleButton(&ctx->buttonSystem, group, style);
      if (button < 0) continue;
      if (hasVoice)
        AdvButtonSetState(&ctx->buttonSystem, group, button, 1, 0);
      else
        AdvButtonReset(&ctx->buttonSystem, group, button);
    }
  }
  // Kind 6 commits at the snapshot mark; any other kind commits at the last instruction.
  AdvHistoryAppend(log, nullptr, kind == 6 ? 6 : 5);
  TevFontSetColor(colour, effect);
}

// ---- The save-state block ----

void AdvHistoryStateWrite(SaveState* save, const HistoryLog* log) {
  // A negative count is written as 0 and an oversized one as HistoryLineCount.
  const auto count = static_cast<uint32_t>(std::clamp(log->count, 0, HistoryLineCount));
  AdvSaveBufferWrite(save, &count, sizeof(count));
  // All entries are written whatever the count, so the block always has the same size.
  AdvSaveBufferWrite(save, log->entries, sizeof(log->entries));
}

int32_t AdvHistoryStateRead(SaveState* save, HistoryLog* log) {
  uint32_t count = 0;
  int32_t ok = AdvSaveBufferRead(save, &count, sizeof(count));
  // The entries are read even if reading the count failed; ok is 1 only when both reads succeed.
  ok = AdvSaveBufferRead(save, log->entries, sizeof(log->entries)) && ok;
  log->count = static_cast<int32_t>(std::min<uint32_t>(count, HistoryLineCount));
  // The bytes come from a save file, so each field is terminated inside itself.
  for (HistoryEntry& entry : log->entries) {
    EndInside(entry.name);
    EndInside(entry.text);
    EndInside(entry.voice);
  }
  return ok ? 1 : 0;
}

}  // namespace adv
