// The message window (MessageWindow): its set-up, the per-frame update that
// reveals a message and waits for a click, the auto-advance time or the
// voice; read marks and the scene-skip cancel; names, messages and the
// visual-novel page; status icons, show and hide, the window's buttons; the
// save-state block; and the text code's advance state that the interpreter's
// skip mask reads.
//
// Game thread (and the work-thread interpreter under RenderLock).
#pragma once

#include <cstdint>
#include <optional>

#include "script/save_buffer.h"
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
// A click that completes a reveal also ends the message (text_set_quick_advance).
extern int32_t QuickAdvance;
// Messages already read are drawn in the read colour pair.
extern int32_t ReadColourFlag;
extern ColourPair ReadColourPair;
// The priority of the window's text, name and page sprites made from now on.
extern int32_t MessageWindowPriority;

// ---- Set-up ----

// The window set-up of text_init: geometry, mask, the text sprite (system
// object 4) and the name sprite (system object 5); 1, or 0 when a sprite
// cannot be made (the window stays released).
int32_t AdvTextWindowInit(ScriptContext* ctx, MessageWindow* window, int32_t fontSize, int32_t x, int32_t y,
                          int32_t width, int32_t height, int32_t nameX, int32_t nameY, int32_t rubySize);
// The text mode of set_text_mode: 0 and 2 the window, 1 the visual-novel page
// (system object 6, screen size); 1, or 0 when the page sprite cannot be made.
int32_t AdvTextSetMode(ScriptContext* ctx, MessageWindow* window, int32_t mode);

// ---- The per-frame update ----

// Called last by the script tick when the main script ran; 1 while the
// message holds on, else 0.
int32_t AdvTextUpdate(MessageWindow* window);
// Advances the reveal front (complete at once with force); 1 when complete.
int32_t AdvTextRevealStep(MessageWindow* window, int32_t force);
// Turns a revealed message into a click wait and starts its auto-advance time.
void AdvTextWaitStart(MessageWindow* window);
// Ends the message (voice cut, icon hidden, dwFlags 0).
void AdvTextEndMessage(MessageWindow* window);
// 1 once the auto-advance time (or the voice) allows the message to end, else v.
int32_t AdvTextAutoAdvance(ScriptContext* ctx, MessageWindow* window, int32_t v);
// The reveal time of a display time (0: from the text speed, < 0 at once).
void AdvTextSetWaitTime(MessageWindow* window, int32_t displayTime);

// ---- Read marks and the scene-skip cancel ----

// bRead from the text id's read bit, which is then set; an unread text while
// skipping unread text is not allowed posts script message 1.
void AdvTextMarkRead(ScriptContext* ctx, MessageWindow* window, uint32_t textId);
// The text id of a text operand (0 for none).
uint32_t AdvTextIdOf(ScriptContext* ctx, uint32_t textOperand);
// When scene skip reaches unread text: the operands the display command
// popped go back onto the stack in push order with the values it popped (the
// display time only when it took one), scene skip ends and the command runs
// again from a snapshot; 1 then (the display command returns without
// drawing), else 0.
int32_t AdvSceneSkipCancel(ScriptContext* ctx, MessageWindow* window, std::optional<int32_t> displayTime);

// ---- Names, messages, the visual-novel page ----

// The name of a name operand into out (256 bytes), speaker colours applied
// and the player name in place of "/n"; 0 when the operand names none.
int32_t AdvTextReadName(ScriptContext* ctx, MessageWindow* window, uint32_t operand, char* out);
// The speaker colours of a name, when it has an entry.
void AdvTextNameColor(MessageWindow* window, const char* name);
// Draws the name of nName into the name sprite (and the backlog).
void AdvTextDrawName(ScriptContext* ctx, MessageWindow* window);
// Draws the message text of nText into the text sprite (and the backlog).
void AdvTextDrawMessage(ScriptContext* ctx, MessageWindow* window);
// Appends the text of operand to the message (text_cat).
void AdvTextAppend(ScriptContext* ctx, MessageWindow* window, uint32_t operand);
// The visual-novel page after a message was drawn.
void AdvVnLineFeed(MessageWindow* window);

// ---- Icons, show and hide, buttons ----

void AdvTextWindowShow(MessageWindow* window, int32_t visible);
void AdvTextWindowButtons(ScriptContext* ctx, MessageWindow* window);
// Selects status icon index (skip_set, auto_set) and shows it when it should be.
void AdvTextSetStatusIcon(MessageWindow* window, int32_t index);
// Places the status icons after the end of the text (icon mode 1) or at their own place.
void AdvTextPlaceIcons(MessageWindow* window);

// ---- Life cycle and save state ----

// Script reset: ends the timing task and the message, releases the window's
// images, text mode 0, no button group, icon mode 0.
void AdvTextWindowReset(MessageWindow* window);
// Script release: ends the timing task and releases everything the window
// holds; the window is left zero-filled except that it owns no button group.
void AdvTextWindowRelease(MessageWindow* window);
// text_uninit: the same, but the base image and the icons stay on screen
// until the next run releases their sprites.
void AdvTextWindowUninit(MessageWindow* window);
// Writes the window's block of the save state.
void AdvTextWindowSave(SaveState* state, const MessageWindow* window);
// Reads the block back, re-creates the window and redraws name and text with
// dwFlags 0; 1, or 0 for a block that cannot be the window's (the window is
// then released).
int32_t AdvTextWindowLoad(SaveState* state, ScriptContext* ctx, MessageWindow* window);
// Passes over the block as AdvTextWindowLoad takes it, making nothing; 0
// (logged) for a block the reader would refuse.
int32_t AdvTextWindowCheck(SaveState* state);

// ---- Queries of other parts ----

// 1 while the message window is shown (bVisible).
int32_t AdvTextWindowIsVisible(const MessageWindow* window);
// Clears the window's reveal-all flag (bRevealAll); every run does.
void AdvTextRevealAllClear(MessageWindow* window);
// 1 when the current message's text was already read before (bRead).
int32_t AdvTextWindowIsRead(const MessageWindow* window);
// The message window's button group (low 16 bits of nButtonGroup), -1 none.
int32_t AdvTextWindowButtonGroup(const MessageWindow* window);
// The voice file name of the current message (szVoice), empty when the
// message has none.
const char* AdvTextWindowVoice(const MessageWindow* window);
// Writes the text state line ("name=%s / voice=%s / %s") to window 0.
void AdvLogTextState();
// Writes "ret stack %08x %d/%d" (value, position from 1, count) for each
// return entry to the command log.
void AdvDumpReturnStack(ScriptContext* ctx);

// ---- What the wait commands ask of the window ----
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
