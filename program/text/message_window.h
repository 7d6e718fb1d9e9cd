// The message window (MessageWindow) and the text code's advance state that
// the interpreter's skip mask reads. Game thread (and the work-thread
// interpreter under RenderLock).
#pragma once

#include <cstdint>

#include "save/save_state.h"
#include "script/script_context.h"

namespace adv {

// The current message may be skipped by a click (main script only).
extern int32_t ClickSkipAllowed;
// The advance bits collected while ClickSkipAllowed is set.
extern int32_t ClickSkipBits;
// 1 after a reset; while 0 the collected bits are not added to the skip mask.
extern int32_t ClickSkipEnable;
// Two flags of the text display: the message has been shown whole.
extern uint8_t TextDoneFlags[2];

// The per-frame message-window update, called last by the script tick when
// the main script ran; 1 while the message holds on, else 0.
int32_t AdvTextUpdate(MessageWindow* window);
// Script reset: ends the timing task and the message, releases the window's
// images, text mode 0, no button group, icon mode 0.
void AdvTextWindowReset(MessageWindow* window);
// Script release: ends the timing task and releases everything the window holds.
void AdvTextWindowRelease(MessageWindow* window);
// 1 while the message window is shown (bVisible).
int32_t AdvTextWindowIsVisible(const MessageWindow* window);
// Clears the window's reveal-all flag (bRevealAll); every run does.
void AdvTextRevealAllClear(MessageWindow* window);
// Selects status icon index (0 click wait, 1 skip, 2 auto) and shows it as
// the window's state allows (skip_set, auto_set).
void AdvTextSetStatusIcon(MessageWindow* window, int32_t index);
// 1 when the current message's text was already read before (bRead).
int32_t AdvTextWindowIsRead(const MessageWindow* window);
// The message window's button group (low 16 bits of nButtonGroup), -1 none.
int32_t AdvTextWindowButtonGroup(const MessageWindow* window);
// The voice file name of the current message (szVoice), empty when the
// message has none.
const char* AdvTextWindowVoice(const MessageWindow* window);
// Writes the text state line that follows a run error to window 0.
void AdvLogTextState();
// Writes "ret stack %08x %d/%d" (value, position from 1, count) for each
// return entry to the command log.
void AdvDumpReturnStack(ScriptContext* ctx);

// ---- The save-state block ----
// The message window's block of the save state (u32 bWindowInit, and the
// window's contents when it is set); the reader re-creates and redraws the
// window. The loader answers 0 for a block it cannot take.
void AdvTextWindowSave(SaveState* save, const MessageWindow* window);
int32_t AdvTextWindowLoad(SaveState* save, ScriptContext* ctx, MessageWindow* window);
// 1 when the current message's voice plays and cannot be heard (auto mode
// then need not wait for it).
int32_t AdvVoiceInaudible(const MessageWindow* window);
// Starts the window's click wait.
void AdvTextWaitStart(MessageWindow* window);
// The window's reveal-all flag (bRevealAll).
int32_t AdvTextRevealAllIs(const MessageWindow* window);
// 1 while quick advance is on (text_set_quick_advance).
int32_t AdvTextQuickAdvanceIs(const MessageWindow* window);
// 1 while a message is shown (its flag word is nonzero).
int32_t AdvTextMessageShown(const MessageWindow* window);
// Removes the message's no-click-wait bit (0x20000).
void AdvTextNoClickWaitClear(MessageWindow* window);
// Ends the message's wait at once: flag word 0, auto timer restarted.
void AdvTextWaitDone(MessageWindow* window);
// A timed click wait: flag word bit 4, auto timer from now for duration ms.
void AdvTextWaitTimed(MessageWindow* window, uint32_t now, int32_t duration);

}  // namespace adv
