// The eight message display commands of group 0x02 and their asynchronous
// voice path:
//
//   0x020002 text (time, text, name, voice)      0x02000f text_w (time, text, name, voice)
//   0x020010 text_a (text, name, voice)          0x020011 text_wa (text, name, voice)
//   0x020012 text_n (time, text, name, voice)    0x020013 text_cat (time, text, name, voice)
//   0x02003e text_h (time, text, name, voice)    0x02003f text_wh (time, text, name, voice)
//
// Arguments in push order; a name or voice of 0x0FFFFFFF is none. They differ
// only in the switches of DisplayVariant. With the asynchronous-voice flag
// set, text, text_w and text_n load their voice on the engine work thread
// first; the script then waits in a frame hook until the voice is there.
//
// Game thread (and the work-thread interpreter under RenderLock). The voice
// job runs on the engine work thread and touches only the voice channels;
// its done flag is released after its result is stored (ThreadBaseWorker).
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "presentation/action_engine.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/save_points.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "text/backlog.h"
#include "text/message_commands.h"
#include "text/message_window.h"
#include "text/voice.h"

namespace adv {

int32_t TextAsyncVoice = 0;
int32_t TextAsyncBusy = 0;

namespace {

// Backlog kinds of AdvHistoryAppend.
enum HistoryKind : int32_t { HistoryVoice = 3, HistoryNewLine = 4, HistoryCommit = 5 };
// Skip mode, Control or a fast-forward: an asynchronous voice is not loaded.
constexpr int32_t AsyncSkipBits = SkipModeBit | SkipControlBit | SkipFastForwardBits;
// text_h's display time that ends the message in its own frame.
constexpr int32_t DisplayTimeEndAtOnce = -2;

struct DisplayVariant {
  const char* name;       // the command log line's name
  const char* initError;  // the name in "text initialize error"
  uint32_t flags;
  bool hasTime;    // a display time is popped
  bool clickSkip;  // ClickSkipAllowed in the main script
  bool backlog;    // a backlog line (else recording is off for the call)
  bool holds;      // a script point holds the script until the message ends
  bool async;      // takes the asynchronous path when its flag is set
  bool vnFeed;     // the visual-novel page is fed
};

constexpr DisplayVariant Text{"text", "text", 0x10001, true, false, true, true, true, true};
constexpr DisplayVariant TextW{"text_w", "text_w", 0x20001, true, true, true, false, true, true};
constexpr DisplayVariant TextA{"text_a", "text_a", 0x40001, false, false, true, true, false, true};
constexpr DisplayVariant TextWa{"text_wa", "text_wa", 0x60001, false, true, true, false, false, true};
constexpr DisplayVariant TextN{"text_n", "_text_n", 0x80001, true, true, false, true, true, false};
constexpr DisplayVariant TextH{"text_h", "text_h", 0x10001, true, false, false, true, false, true};
constexpr DisplayVariant TextWh{"text_wh", "text_wh", 0x20001, true, true, false, false, false, true};

bool FastForward() { return (GetSkipMask() & SkipFastForwardBits) != 0; }

// The pending asynchronous display: its operands and flag word, and the
// voice name the work thread loaded.
struct PendingDisplay {
  uint32_t voice, name, text;
  int32_t time;
  uint32_t flags;
  char loadedVoice[32];
  VoiceLoadJob job;
};
PendingDisplay g_pending{};

void LogScriptPoint(ScriptContext* ctx) {
  AdvLog(LogKeyCommand, "script_point %08x(%08x)", ctx->code.pc, ctx->lastInstructionPosition);
  AdvDumpReturnStack(ctx);
}

// The voice name of a voice operand (empty for none).
FileNameArg VoiceName(ScriptContext* ctx, uint32_t voice) {
  FileNameArg name;
  name.reference = voice;
  if (voice != NoOperand) AdvGetFileOperand(name.text, ctx->tables, voice, 1);
  return name;
}

// A voice that belongs to no one: none, or a character voice without the
// character voice data.
bool VoiceExcluded(const char* name) {
  return !name[0] ||
         (!CharacterVoicesPresent && std::strncmp(name, CharacterVoicePrefix, CharacterVoicePrefixLength) == 0);
}

// Ends the voice calls, releases the message voices and lets the background
// voices that paused for them go on.
void ReleaseMessageVoices(ScriptContext* ctx) {
  AdvVoiceCallEnd(ctx);
  AdvVoiceRelease(&ctx->soundState, -1);
  AdvBgvPauseForVoice(&ctx->soundState, nullptr);
}

// The volume entry that serves a voice name, or null.
const VoiceInfoEntry* VoiceEntry(const SoundState& state, const char* name) {
  for (int32_t i = 0; i < VoiceInfoCount - 1; ++i)
    if (state.voiceInfo[i].used && AdvSoundPrefixMatches(state.voiceInfo[i].prefix, name)) return &state.voiceInfo[i];
  const VoiceInfoEntry& others = state.voiceInfo[VoiceInfoCount - 1];
  return others.used ? &others : nullptr;
}

void RecordVoice(ScriptContext* ctx, MessageWindow* window, const char* name, const char* logFormat) {
  AdvHistoryAppend(&ctx->historyLog, name, HistoryVoice);
  AdvLog(LogKeyCommand, logFormat, name);
  std::snprintf(window->szVoice, sizeof(window->szVoice), "%s", name);
  window->dwState |= MessageHasVoice;
}

void CopySaveText(ScriptContext* ctx, const MessageWindow* window) {
  const size_t length = strnlen(window->szText, sizeof(window->szText));
  if (length < SaveTextSize) std::memcpy(ctx->saveState.saveText, window->szText, length + 1);
}

void TakeBaseColours(MessageWindow* window) {
  TevFontGetColor(&window->dwBaseTextColor, &window->dwBaseEffectColor);
  window->dwTextColor = window->dwBaseTextColor;
  window->dwEffectColor = window->dwBaseEffectColor;
}

void RestoreBaseColours(const MessageWindow* window) {
  TevFontSetColor(window->dwBaseTextColor, window->dwBaseEffectColor);
}

void StoreOperands(MessageWindow* window, int32_t time, uint32_t text, uint32_t name, uint32_t voice,
                   uint32_t flags) {
  window->nDisplayTime = time;
  window->nText = text;
  window->nName = name;
  window->nVoice = voice;
  window->dwFlags = flags;
  window->dwState = 0;
  window->bExternal = 0;
}

// Steps 1-3 of every display command but text_cat: the log, the click-skip
// switch, the glyph lists and the snapshot at the command.
void DisplayStart(ScriptContext* ctx, const DisplayVariant& variant) {
  LogScriptPoint(ctx);
  if (AdvScriptContextIdGet() == ContextMain) ClickSkipAllowed = variant.clickSkip ? 1 : 0;
  TextDoneFlags[0] = TextDoneFlags[1] = 0;
  ShownGlyphList.clear();
  AdvSavePointAt(ctx->code.pc - 12);
}

// The end of a display: the script point, the page and the icons, the yield.
void DisplayHold(ScriptContext* ctx, MessageWindow* window, bool holds, bool vnFeed) {
  if (holds) AdvScriptPointPush();
  if (vnFeed) AdvVnLineFeed(window);
  AdvTextPlaceIcons(window);
  ctx->code.yield = 1;
}

int32_t Display(ScriptContext* ctx, const DisplayVariant& variant) {
  MessageWindow* window = &ctx->messageWindow;
  DisplayStart(ctx, variant);
  const uint32_t voice = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t name = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t text = static_cast<uint32_t>(PopInt(ctx));
  const int32_t time = variant.hasTime ? PopInt(ctx) : 0;
  if (variant.async && TextAsyncVoice) return AdvTextShowAsync(ctx, uint32_t(time), text, name, voice, variant.flags);
  if (!window->bWindowInit) {
    AdvLog(LogKeyError, "text initialize error : %s", variant.initError);
    return 0;
  }
  const bool endAtOnce = &variant == &TextH && time == DisplayTimeEndAtOnce;
  StoreOperands(window, endAtOnce ? -1 : time, text, name, voice,
                endAtOnce ? (MessageRevealing | MessageEndWhenRevealed | MessageRevealAtOnce) : variant.flags);
  if (AdvSceneSkipCancel(ctx, window, variant.hasTime ? std::optional<int32_t>(time) : std::nullopt)) return 1;
  std::memset(window->szText, 0, sizeof(window->szText));
  TakeBaseColours(window);
  if (variant.backlog)
    AdvHistoryAppend(&ctx->historyLog, nullptr, HistoryNewLine);
  else
    AdvHistoryRecordingSet(&ctx->historyLog, 0);
  AdvTextDrawName(ctx, window);
  AdvTextDrawMessage(ctx, window);
  AdvTextPlayVoice(ctx, voice);
  if (variant.backlog) {
    AdvHistoryAppend(&ctx->historyLog, nullptr, HistoryCommit);
    CopySaveText(ctx, window);
  }
  RestoreBaseColours(window);
  if (endAtOnce) {
    window->dwRevealTime = 0xFFFFFFFFu;
    window->dwRevealStart = TevtimeGetTime();
    window->dwWaitTime = 0;
  } else if (variant.hasTime) {
    AdvTextSetWaitTime(window, time);
  }
  window->bRevealAll = 0;
  AdvTextWindowShow(window, 1);
  AdvLog(LogKeyCommand, "%s  %s", variant.name, window->szText);
  if (FastForward()) AdvActionClearReserve(&ctx->actionState);
  DisplayHold(ctx, window, variant.holds, variant.vnFeed);
  if (!variant.backlog) AdvHistoryRecordingSet(&ctx->historyLog, 1);
  return 1;
}

int32_t CmdText(ScriptContext* ctx) { return Display(ctx, Text); }
int32_t CmdTextW(ScriptContext* ctx) { return Display(ctx, TextW); }
int32_t CmdTextA(ScriptContext* ctx) { return Display(ctx, TextA); }
int32_t CmdTextWa(ScriptContext* ctx) { return Display(ctx, TextWa); }
int32_t CmdTextN(ScriptContext* ctx) { return Display(ctx, TextN); }
int32_t CmdTextH(ScriptContext* ctx) { return Display(ctx, TextH); }
int32_t CmdTextWh(ScriptContext* ctx) { return Display(ctx, TextWh); }

// Appends a text to the current message: the old text stays revealed and
// the new one starts where its reveal ended.
int32_t CmdTextCat(ScriptContext* ctx) {
  MessageWindow* window = &ctx->messageWindow;
  LogScriptPoint(ctx);
  if (AdvScriptContextIdGet() == ContextMain) ClickSkipAllowed = 0;
  TextDoneFlags[0] = TextDoneFlags[1] = 0;
  ShownGlyphList.insert(ShownGlyphList.end(), NewGlyphList.begin(), NewGlyphList.end());
  const uint32_t voice = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t name = static_cast<uint32_t>(PopInt(ctx));
  const uint32_t text = static_cast<uint32_t>(PopInt(ctx));
  const int32_t time = PopInt(ctx);
  if (!window->bWindowInit) {
    AdvLog(LogKeyError, "text initialize error : %s", "text_cat");
    return 0;
  }
  StoreOperands(window, time, window->nHistoryText, name, voice, Text.flags);
  AdvHistoryRecordingSet(&ctx->historyLog, 0);
  TakeBaseColours(window);
  AdvTextDrawName(ctx, window);
  const int32_t oldLength = window->nRevealLength;
  AdvTextAppend(ctx, window, text);
  RestoreBaseColours(window);
  AdvTextSetWaitTime(window, time);
  const int32_t newLength = window->nRevealLength;
  if (TextRevealMode.type == 0 && TextRevealMode.fade != 0 && TextRevealMode.spaceskip == 0 && time != 0) {
    // The appended part starts where the first part's reveal ended in time;
    // a new reveal length of 0 has nothing to scale by.
    window->dwRevealOffset =
        newLength > 0 ? static_cast<uint32_t>(static_cast<int64_t>(float(oldLength) / float(newLength) * float(time)))
                      : 0;
  }
  window->bRevealAll = 0;
  AdvTextRevealStep(window, 0);
  AdvTextWindowShow(window, 1);
  AdvLog(LogKeyCommand, "text_cat  %s", window->szText);
  DisplayHold(ctx, window, true, false);
  AdvHistoryRecordingSet(&ctx->historyLog, 1);
  return 1;
}

// Draws the pending message (name, text, the loaded voice's name) without a
// voice start.
void DrawPending(ScriptContext* ctx, MessageWindow* window) {
  std::memset(window->szText, 0, sizeof(window->szText));
  TakeBaseColours(window);
  if (g_pending.flags & MessageReleaseWhenRevealed)
    AdvHistoryRecordingSet(&ctx->historyLog, 0);
  else
    AdvHistoryAppend(&ctx->historyLog, nullptr, HistoryNewLine);
  AdvTextDrawName(ctx, window);
  AdvTextDrawMessage(ctx, window);
}

// Starts the voice load of the pending display; true when a job was posted.
bool VoiceLoadAsync(ScriptContext* ctx, uint32_t voice) {
  g_pending.loadedVoice[0] = '\0';
  ctx->messageWindow.szVoice[0] = '\0';
  const FileNameArg name = VoiceName(ctx, voice);
  if (VoiceExcluded(name.text)) {
    if (AdvVoiceCutIs(&ctx->soundState)) ReleaseMessageVoices(ctx);
    return false;
  }
  ReleaseMessageVoices(ctx);
  ctx->soundState.voiceWaitMask = 0;
  if (GetSkipMask() & AsyncSkipBits) {
    // While skipping the voice is only named, never loaded.
    std::snprintf(g_pending.loadedVoice, sizeof(g_pending.loadedVoice), "%s", name.text);
    return false;
  }
  g_pending.job = VoiceLoadJob{&ctx->soundState, 0, {}, 0};
  std::snprintf(g_pending.job.name, sizeof(g_pending.job.name), "%s", name.text);
  std::snprintf(g_pending.loadedVoice, sizeof(g_pending.loadedVoice), "%s", name.text);
  VoiceLoadWorker& worker = AdvVoiceLoadWorker();
  worker.Reset();
  worker.SetJob(&g_pending.job);
  VoiceLoadBusy.store(1, std::memory_order_release);
  if (!TevAttachWorkProcess(AdvVoiceLoadWork, reinterpret_cast<intptr_t>(&worker))) {
    VoiceLoadBusy.store(0, std::memory_order_release);
    return false;
  }
  return true;
}

}  // namespace

void AdvTextPlayVoice(ScriptContext* ctx, uint32_t voice) {
  MessageWindow* window = &ctx->messageWindow;
  SoundState* state = &ctx->soundState;
  window->szVoice[0] = '\0';
  const FileNameArg name = VoiceName(ctx, voice);
  if (VoiceExcluded(name.text)) {
    if (AdvVoiceCutIs(state)) ReleaseMessageVoices(ctx);
    return;
  }
  const VoiceInfoEntry* entry = VoiceEntry(*state, name.text);
  if (entry && entry->enabled && entry->volume > 0) {
    ReleaseMessageVoices(ctx);
    if (AdvVoicePlay(state, 0, name.text, 0, 0, 1) == VoiceNotPlayed) {
      if (AdvVoiceCutIs(state)) ReleaseMessageVoices(ctx);
      return;
    }
    AdvVoiceCallStartFor(ctx, name.text);
  }
  RecordVoice(ctx, window, name.text, "text : voice %s");
}

int32_t AdvTextShowAsync(ScriptContext* ctx, uint32_t time, uint32_t text, uint32_t name, uint32_t voice,
                         uint32_t flags) {
  MessageWindow* window = &ctx->messageWindow;
  LogScriptPoint(ctx);
  g_pending.voice = voice;
  g_pending.name = name;
  g_pending.text = text;
  g_pending.time = static_cast<int32_t>(time);
  g_pending.flags = flags;
  AdvScriptFrameHookSet(nullptr);
  if (!window->bWindowInit) {
    AdvLog(LogKeyError, "text initialize error : %s", "text*");
    return 0;
  }
  StoreOperands(window, static_cast<int32_t>(time), text, name, voice, 0);
  if (AdvSceneSkipCancel(ctx, window, static_cast<int32_t>(time))) return 1;
  TextAsyncBusy = 1;
  if (VoiceLoadAsync(ctx, voice)) {
    AdvScriptFrameHookSet(AdvTextAsyncDone);
    return 1;
  }
  TextAsyncBusy = 0;
  DrawPending(ctx, window);
  std::snprintf(window->szVoice, sizeof(window->szVoice), "%s", g_pending.loadedVoice);
  if (window->szVoice[0]) {
    AdvVoiceCallStartFor(ctx, window->szVoice);
    RecordVoice(ctx, window, g_pending.loadedVoice, "text* : voice %s");
  }
  AdvTextFinishDisplay(ctx);
  return 1;
}

void AdvTextAsyncDone(ScriptContext* ctx) {
  VoiceLoadWorker& worker = AdvVoiceLoadWorker();
  if (!worker.IsDone()) return;
  const int32_t result = worker.GetResult();
  VoiceLoadBusy.store(0, std::memory_order_release);
  AdvScriptFrameHookSet(nullptr);
  MessageWindow* window = &ctx->messageWindow;
  DrawPending(ctx, window);
  TextAsyncBusy = 0;
  if (result == VoicePlayed) {
    SoundState* state = &ctx->soundState;
    const int32_t loop = (g_pending.job.flags & VoiceFlagLoop) ? 1 : 0;
    for (int32_t n = 0; n < MessageVoiceChannels; ++n) {
      const SoundChannelHandle handle = state->voices[n].handle;
      if (!handle) continue;
      if (g_pending.job.flags & VoiceFlagFadeIn)
        TevSoundPlayFade(handle, loop, 0);
      else
        TevSoundPlay(handle, loop);
    }
    const FileNameArg name = VoiceName(ctx, g_pending.voice);
    AdvVoiceCallStartFor(ctx, name.text);
    RecordVoice(ctx, window, name.text, "text : voice %s");
  }
  AdvTextFinishDisplay(ctx);
}

void AdvTextFinishDisplay(ScriptContext* ctx) {
  MessageWindow* window = &ctx->messageWindow;
  window->dwFlags = g_pending.flags;
  const bool noBacklog = (g_pending.flags & MessageReleaseWhenRevealed) != 0;
  if (!noBacklog) {
    AdvHistoryAppend(&ctx->historyLog, nullptr, HistoryCommit);
    CopySaveText(ctx, window);
  }
  RestoreBaseColours(window);
  if (g_pending.time == 0) {
    AdvTextSetWaitTime(window, 0);
  } else if (g_pending.time < 0) {
    window->dwFlags |= MessageRevealAtOnce;
    window->dwRevealTime = static_cast<uint32_t>(g_pending.time);
  } else {
    window->dwRevealTime = static_cast<uint32_t>(g_pending.time);
  }
  window->dwRevealStart = TevtimeGetTime();
  window->bRevealAll = 0;
  if (noBacklog) AdvHistoryRecordingSet(&ctx->historyLog, 1);
  AdvTextWindowShow(window, 1);
  AdvLog(LogKeyCommand, "text*  %s", window->szText);
  if (FastForward()) AdvActionClearReserve(&ctx->actionState);
  DisplayHold(ctx, window, !(g_pending.flags & MessageNoClickWait), !noBacklog);
}

void AdvMessageDisplayCommandsBind() {
  AdvCommandBind(Command::text, CmdText);
  AdvCommandBind(Command::text_w, CmdTextW);
  AdvCommandBind(Command::text_a, CmdTextA);
  AdvCommandBind(Command::text_wa, CmdTextWa);
  AdvCommandBind(Command::text_n, CmdTextN);
  AdvCommandBind(Command::text_cat, CmdTextCat);
  AdvCommandBind(Command::text_h, CmdTextH);
  AdvCommandBind(Command::text_wh, CmdTextWh);
}

}  // namespace adv
