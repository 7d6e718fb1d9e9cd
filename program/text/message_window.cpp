// The message window's per-frame logic: the reveal, the click, timed and
// auto-advance waits, skip and quick advance, the end of a message, read
// marks, the scene-skip cancel, status icons, show and hide, the window's
// buttons, and the text code's advance state. Drawing, set-up and the save
// block are in message_draw.cpp and message_window_save.cpp.
//
// Game thread (and the work-thread interpreter under RenderLock).
#include "text/message_window.h"

#include <algorithm>
#include <cstring>

#include "TEV.h"
#include "interface/button_group.h"
#include "presentation/action_engine.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/instruction_set.h"
#include "script/save_points.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_messages.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "shell/program_values.h"
#include "text/glossary.h"
#include "text/voice.h"

namespace adv {

// The three click-skip values are read by AdvTextRevealStep, which ends the reveal at once only in
// the main context, with SkipAdvanceBit in ClickSkipBits and both other values nonzero;
// AdvTextAutoAdvance also reads ClickSkipAllowed. FinishMessage puts them back to 0, 0 and 1 after
// each waited message.
int32_t ClickSkipAllowed = 0;
int32_t ClickSkipBits = 0;
int32_t ClickSkipEnable = 1;
// Both entries are set to 1 when a no-click-wait message finishes revealing on a frame without a
// click.
uint8_t TextDoneFlags[2] = {};
// When nonzero, a click on the frame the reveal ends also finishes the message, so no click wait
// follows.
int32_t QuickAdvance = 0;
int32_t ReadColourFlag = 0;
ColourPair ReadColourPair{0x00A8A8A8, 0};
int32_t MessageWindowPriority = 4867;

namespace {

// ButtonSystem::nMode 1: buttons react when the mouse button is released.
constexpr int32_t ButtonModeRelease = 1;
// The debug window "output".
constexpr int32_t LogKeyOutput = 16;

// A null object yields no sprite, so ShowObject does nothing for windows lacking that part.
SpriteRecord* SpriteOf(const LayerObject* object) { return object ? object->hSprite : nullptr; }

void ShowObject(const LayerObject* object, int32_t visible) {
  if (SpriteRecord* sprite = SpriteOf(object)) TevSpriteViewCtrl(sprite, visible);
}

// With no start task data the speed is 0, which AdvTextRevealStep treats as an instant reveal when
// the message has no display time.
int32_t TextSpeed() {
  StartTaskData* start = AdvGetStartTaskData();
  return start ? start->settings.textSpeed : 0;
}

// With no start task data this is 0, so the auto wait set by AdvTextWaitStart is only its fixed
// 500.
int32_t AutoSpeed() {
  StartTaskData* start = AdvGetStartTaskData();
  return start ? start->settings.autoModeWait : 0;
}

// A click advanced this frame (the skip mask's advance bit).
bool ClickThisFrame() { return (GetSkipMask() & SkipAdvanceBit) != 0; }

// The end of a message that waited (or was told to end when revealed).
int32_t FinishMessage(ScriptContext* ctx, MessageWindow* window) {
  // Clearing the timed wait here keeps the next message from inheriting a stale wait. The function
  // returns 1 so AdvTextUpdate can return its result directly.
  window->dwWaitTime = 0;
  window->dwWaitStart = 0;
  AdvTextEndMessage(window);
  ClickSkipAllowed = 0;
  ClickSkipBits = 0;
  ClickSkipEnable = 1;
  AdvScriptPointPop();
  AdvActionClearReserve(&ctx->actionState);
  AdvTipsEndCall(ctx);
  AdvLog(LogKeyCommand, "*action_clear_reserve()");
  return 1;
}

}  // namespace

// ---- Reveal and waits ----

void AdvTextSetWaitTime(MessageWindow* window, int32_t displayTime) {
  // Zero derives the reveal time from the text: a 240-pixel reveal in a 24-pixel font is 10
  // characters, and at text speed 30 that gives 300. A positive value is used as given. A negative
  // value sets MessageRevealAtOnce, which makes AdvTextUpdate force every reveal step.
  if (displayTime == 0) {
    // Reveal lengths count pixels: a font size of them is one character.
    const int32_t characters = window->nFontSize ? window->nRevealLength / window->nFontSize : 0;
    window->dwRevealTime = static_cast<uint32_t>(characters) * static_cast<uint32_t>(TextSpeed());
  } else if (displayTime > 0) {
    window->dwRevealTime = static_cast<uint32_t>(displayTime);
  } else {
    window->dwFlags |= MessageRevealAtOnce;
    window->dwRevealTime = static_cast<uint32_t>(displayTime);
  }
  // AdvTextRevealStep measures elapsed time from this stamp.
  window->dwRevealStart = TevtimeGetTime();
}

int32_t AdvTextRevealStep(MessageWindow* window, int32_t force) {
  // 64-bit, because full times elapsed can pass 32 bits. The front grows linearly from 0 to full
  // over the reveal time: with time 300 and elapsed 150 it is half of full.
  const int64_t full = int64_t(window->nRevealLength) + RevealRamp;
  const bool clickSkip = AdvScriptContextIdGet() == ContextMain && (ClickSkipBits & SkipAdvanceBit) &&
                         ClickSkipAllowed && ClickSkipEnable;
  int64_t front;
  int32_t complete;
  // A forced step, a permitted click skip, or a message with no display time under text speed 0
  // all jump straight to the full front.
  if (force || clickSkip || (window->nDisplayTime == 0 && TextSpeed() == 0)) {
    front = full;
    complete = 1;
  } else {
    // Unsigned subtraction keeps the difference right across a timer wrap. The reveal counts as
    // complete only once elapsed strictly exceeds the reveal time.
    const uint32_t elapsed = TevtimeGetTime() + window->dwRevealOffset - window->dwRevealStart;
    const uint32_t time = window->dwRevealTime;
    complete = elapsed > time ? 1 : 0;
    // A reveal time of 0 has nothing to divide: the text is there at once.
    front = time ? full * std::min(elapsed, time) / time : (complete ? full : 0);
  }
  // The 64-bit front is clamped into int32 range for the glyph call.
  AdvGlyphRevealApply(SpriteOf(window->pTextObject), &window->mask,
                      static_cast<int32_t>(std::clamp<int64_t>(front, INT32_MIN, INT32_MAX)));
  if (ScriptContext* ctx = AdvGetScriptContext()) AdvVoiceCallEnd(ctx);
  return complete;
}

void AdvTextWaitStart(MessageWindow* window) {
  // The icon shown is the one chosen by the current nIconIndex.
  const MessageWindowIcon& icon = window->icons[window->nIconIndex];
  if (ClickThisFrame() && icon.animation) TevAnimationReset(icon.animation);
  if (!window->bExternal) ShowObject(icon.object, 1);
  // The upper 16 flag bits survive. The lower ones, including the revealing state, are replaced by
  // MessageClickWait alone.
  window->dwFlags = (window->dwFlags & 0xFFFF0000u) | MessageClickWait;
  window->bRevealAll = 0;
  // Unlike the reveal time, the auto wait counts characters with spacing included: 240 pixels over
  // a 24+0 step is 10 characters, and at auto speed 100 that gives 1500. A zero step gives 0
  // characters. The reveal fields are reused for this wait.
  const int32_t step = window->nFontSize + TextLayout.charSpacing;
  const int32_t characters = step ? window->nRevealLength / step : 0;
  window->dwRevealTime = static_cast<uint32_t>(characters) * static_cast<uint32_t>(AutoSpeed()) + 500;
  window->dwRevealStart = TevtimeGetTime();
}

int32_t AdvTextAutoAdvance(ScriptContext* ctx, MessageWindow* window, int32_t v) {
  // Time is up once the wait stored in dwRevealTime has passed since dwRevealStart. This serves
  // both the click wait and the timed wait.
  const bool timeUp = TevtimeGetTime() - window->dwRevealStart >= window->dwRevealTime;
  // While a voice plays, the timer alone advances only if the voice is inaudible. Otherwise a
  // click in the main context with ClickSkipAllowed set is needed, and the caller's v is returned.
  if (AdvVoiceIsPlaying(&ctx->soundState)) {
    // A voice nobody can hear falls back to the auto wait time.
    if (AdvVoiceInaudible(ctx) && timeUp) v = 1;
    if (AdvScriptContextIdGet() != ContextMain || !ClickSkipAllowed) return v;
    return ClickThisFrame() ? 1 : v;
  }
  return timeUp ? 1 : v;
}

void AdvTextEndMessage(MessageWindow* window) {
  ScriptContext* ctx = AdvGetScriptContext();
  // Without a script context the window is only marked empty.
  if (!ctx) {
    window->dwFlags = 0;
    return;
  }
  // A cut voice is stopped and released only for messages that held for input, not for
  // no-click-wait or release-when-revealed ones.
  if (!(window->dwFlags & (MessageNoClickWait | MessageReleaseWhenRevealed)) && AdvVoiceCutIs(&ctx->soundState)) {
    AdvVoiceCallEnd(ctx);
    AdvVoiceRelease(&ctx->soundState, -1);
    AdvBgvPauseForVoice(&ctx->soundState, nullptr);
  }
  // The skip icon is left as it is. Any other current icon is hidden.
  if (window->nIconIndex != IconSkip) ShowObject(window->icons[window->nIconIndex].object, 0);
  AdvVoiceCallEnd(ctx);
  // Zero flags mean no message is shown. AdvTextUpdate and AdvTextMessageShown test for this.
  window->dwFlags = 0;
}

int32_t AdvTextUpdate(MessageWindow* window) {
  ScriptContext* ctx = AdvGetScriptContext();
  // Nothing is done for an empty or hidden window.
  if (!ctx || window->dwFlags == 0 || !window->bVisible) return 0;
  int32_t m = GetSkipMask();
  // A click on an enabled button belongs to the button, not to the text.
  if (m & SkipAdvanceBit) {
    // In release mode the click is matched against released keys, otherwise against pressed ones,
    // so the test agrees with when buttons react.
    const uint32_t keys =
        ctx->buttonSystem.nMode == ButtonModeRelease ? TevInputGetKeyPull() : TevInputGetKeyPush();
    if ((keys & TEV_KEY_MOUSE_PRIMARY) &&
        AdvButtonHitEnabled(&ctx->buttonSystem, TevInputGetMouseX(), TevInputGetMouseY()))
      m &= ~SkipAdvanceBit;
  }
  AdvVoiceCallEnd(ctx);
  StartTaskData* start = AdvGetStartTaskData();
  // Unread text drops the skip-mode bit unless the control bit is held or unread skip is enabled,
  // so skip mode cannot pass over unread text.
  if (!(m & SkipControlBit) && !window->bRead && start && start->settings.unreadSkip == 0) m &= ~SkipModeBit;
  // Reveal-all makes the mask nonzero, so the reveal step below is forced.
  if (window->bRevealAll) m |= 0x2;
  const bool click = (m & SkipAdvanceBit) != 0;
  const uint32_t flags = window->dwFlags;

  if (flags & MessageRevealing) {
    // Any input bit forces the reveal to its end. MessageRevealAtOnce always forces it, and
    // no-click-wait messages are never forced by input.
    int32_t force = m;
    if (flags & MessageRevealAtOnce)
      force = m | 1;
    else if (flags & MessageNoClickWait)
      force = 0;
    if (!AdvTextRevealStep(window, force)) {
      if (flags & MessageNoClickWait) return 0;
      AdvTipsStartCall(ctx);
      return 1;
    }
    // MessageEndWhenRevealed is checked first, so it wins over the no-click-wait and release
    // flags.
    if (flags & MessageEndWhenRevealed) return FinishMessage(ctx, window);
    if (flags & MessageNoClickWait) {
      // The script never held for this message.
      AdvTextEndMessage(window);
      if (!click) TextDoneFlags[0] = TextDoneFlags[1] = 1;
      AdvTipsStartCall(ctx);
      return 1;
    }
    if (flags & MessageReleaseWhenRevealed) {
      AdvTextEndMessage(window);
      AdvScriptPointPop();
      AdvTipsStartCall(ctx);
      return 1;
    }
    AdvTextWaitStart(window);
    AdvTipsStartCall(ctx);
    // Because the click wait has just begun, QuickAdvance lets the same click end it at once.
    if (QuickAdvance && click) return FinishMessage(ctx, window);
    return 1;
  }
  if (flags & MessageTimedWait) {
    AdvTipsStartCall(ctx);
    // In a timed wait any nonzero mask ends the message. Otherwise the duration from
    // AdvTextWaitTimed must pass, and then, if dwWaitTime is set, that wait too. Both are checked
    // even outside auto mode.
    const int32_t v = ctx->autoMode ? AdvTextAutoAdvance(ctx, window, m) : m;
    if (v == 0) {
      if (!AdvTextAutoAdvance(ctx, window, m)) return 0;
      if (window->dwWaitTime && m == 0 && TevtimeGetTime() - window->dwWaitStart < window->dwWaitTime) return 0;
    }
    return FinishMessage(ctx, window);
  }
  if (flags & MessageClickWait) {
    AdvTipsStartCall(ctx);
    // In a click wait without auto mode only input ends the message. Auto mode adds the timer and
    // voice rules of AdvTextAutoAdvance.
    const int32_t v = ctx->autoMode ? AdvTextAutoAdvance(ctx, window, m) : m;
    if (v == 0) return 0;
    return FinishMessage(ctx, window);
  }
  return 0;
}

// ---- Read marks and the scene-skip cancel ----

uint32_t AdvTextIdOf(ScriptContext* ctx, uint32_t textOperand) {
  // The id is the first four bytes of the text operand, taken in host byte order.
  char head[8];
  AdvGetTextOperand(head, ctx->tables, textOperand, sizeof(head));
  uint32_t id;
  std::memcpy(&id, head, sizeof(id));
  return id;
}

void AdvTextMarkRead(ScriptContext* ctx, MessageWindow* window, uint32_t textId) {
  // Text already marked is read. Otherwise it is marked now and counts as unread for this showing.
  if (AdvReadFlagTest(textId)) {
    window->bRead = 1;
    return;
  }
  AdvReadFlagSet(textId);
  window->bRead = 0;
  StartTaskData* start = AdvGetStartTaskData();
  // The low byte of skipMode being nonzero is taken as skipping.
  if (start && start->settings.unreadSkip == 0 && (ctx->skipMode & 0xFF)) {
    // Skipping stops at unread text: the script is told so it can end skip mode.
    window->bRevealAll = 0;
    AdvMessagePost(1, 0);
  }
}

int32_t AdvSceneSkipCancel(ScriptContext* ctx, MessageWindow* window, std::optional<int32_t> displayTime) {
  // The cancel applies only under scene skip with a zero sceneSkipWord and unread text. Otherwise
  // it returns 0 and the text runs on normally.
  if (!ctx->sceneSkip || ctx->sceneSkipWord != 0) return 0;
  if (AdvReadFlagTest(AdvTextIdOf(ctx, window->nText))) return 0;
  // The command pops these again when it runs anew: exactly what it took,
  // as it took it (text_h's -2 is stored as -1, and text_a and text_wa take
  // no time at all).
  if (displayTime) AdvStackPush(ctx, *displayTime);
  AdvStackPush(ctx, static_cast<int32_t>(window->nText));
  AdvStackPush(ctx, static_cast<int32_t>(window->nName));
  AdvStackPush(ctx, static_cast<int32_t>(window->nVoice));
  AdvLog(LogKeyCommand, "cancel scene skip text\n");
  ctx->sceneSkip = 0;
  // The command runs again from a snapshot taken at itself, now without skip.
  AdvSavePointAt(ctx->code.pc - 12);
  AdvLoadResumeAt(0);
  return 1;
}

// A null window gives an empty string, never null.
const char* AdvTextWindowVoice(const MessageWindow* window) { return window ? window->szVoice : ""; }

// ---- Icons, show and hide, buttons ----

void AdvTextSetStatusIcon(MessageWindow* window, int32_t index) {
  // Out-of-range indexes are ignored.
  if (index < 0 || index >= IconCount) return;
  const MessageWindowIcon& current = window->icons[window->nIconIndex];
  // If the current icon has no object, the index is left unchanged as well.
  if (current.object) {
    ShowObject(current.object, 0);
    window->nIconIndex = index;
    const MessageWindowIcon& chosen = window->icons[index];
    if (chosen.object && window->bVisible) {
      if (window->bExternal) {
        AdvLog(LogKeyOutput, "bExternal = 1 : %s", window->szText);
      } else if (index == IconClickWait ? (window->dwFlags & MessageClickWait) != 0
                                        : (window->nTextMode == 0 || window->nTextMode == 2)) {
        ShowObject(chosen.object, 1);
      }
    }
  }
  if (ScriptContext* ctx = AdvGetScriptContext()) AdvVoiceCallEnd(ctx);
}

void AdvTextPlaceIcons(MessageWindow* window) {
  // While fast-forwarding the icons keep their last place.
  if (GetSkipMask() & SkipFastForwardBits) return;
  const int32_t gap = AdvProgramValues().rubyFlag ? 4 : 0;
  int32_t x = 0, y = 0;
  // Icon mode 0 leaves every icon at offset (0, 0).
  if (window->nIconMode != 0) {
    // Text mode 1 places icons at the page icon position. Other modes place them just after the
    // pen.
    if (window->nTextMode == 1) {
      x = window->nPageIconX + TextLayout.widthOffset;
      y = window->nPageIconY + window->nRubySize + gap;
    } else {
      x = window->nTextX + window->nPenX + TextLayout.widthOffset;
      y = window->nTextY + window->nPenY + window->nRubySize + gap;
      if (window->nPenX > window->nTextWidth) {
        // Past the right edge the icon starts the next line.
        x = window->nTextX;
        // The icon drops a line only if one more fits: height 100 with ruby 10, font 24 and pen Y
        // 60 needs 94, so y moves down 34 plus the gap.
        if (window->nTextHeight >= window->nRubySize + window->nFontSize + window->nPenY)
          y += window->nRubySize + window->nFontSize + gap;
      }
    }
  }
  // Every icon shares the one position. Both integer and float offsets are written, keeping the
  // two in step.
  for (MessageWindowIcon& icon : window->icons) {
    if (!icon.object) continue;
    LayerPersistent& persistent = icon.object->persistent;
    persistent.offsetPosition.x = x;
    persistent.offsetPosition.y = y;
    persistent.offsetFloatPosition.x = static_cast<float>(x);
    persistent.offsetFloatPosition.y = static_cast<float>(y);
  }
}

void AdvTextWindowShow(MessageWindow* window, int32_t visible) {
  ScriptContext* ctx = AdvGetScriptContext();
  window->bVisible = visible;
  const int32_t group = AdvTextWindowButtonGroup(window);
  if (group >= 0) AdvButtonShow(group, -1, visible);
  ShowObject(window->pTextObject, visible);
  // Text mode 2 leaves the name object as it is.
  if (window->nTextMode != 2) ShowObject(window->pNameObject, visible);
  ShowObject(window->pPageObject, visible);
  ShowObject(window->pBaseObject, visible);
  if (ctx) AdvWindowLayersShow(ctx->spriteLayers, ctx->layerWindowTable, visible);
  // The status icon comes back only during a click wait, and never for external windows.
  ShowObject(window->icons[window->nIconIndex].object,
             visible && (window->dwFlags & MessageClickWait) && !window->bExternal);
  if (visible && ctx) AdvTextWindowButtons(ctx, window);
}

void AdvTextWindowButtons(ScriptContext* ctx, MessageWindow* window) {
  const int32_t group = AdvTextWindowButtonGroup(window);
  if (group < 0) return;
  ButtonSystem* buttons = &ctx->buttonSystem;
  // A name counts only in text mode 0, with a non-empty name and the MessageHasName state bit set.
  const bool hasName = window->nTextMode == 0 && window->szName[0] && (window->dwState & MessageHasName);
  const bool voice = (window->dwState & MessageHasVoice) != 0;
  // Missing buttons, which have a negative index, are skipped. With a voice the button is set to
  // state 1, otherwise it is reset.
  auto followVoice = [&](int32_t button) {
    if (button < 0) return;
    if (voice)
      AdvButtonSetState(buttons, group, button, 1, 0);
    else
      AdvButtonReset(buttons, group, button);
  };
  const int32_t nameButton = AdvButtonStyleButton(buttons, group, BTN_STYLE_NAME);
  if (nameButton >= 0) AdvButtonShow(group, nameButton, hasName);
  const int32_t voiceButton = AdvButtonStyleButton(buttons, group, BTN_STYLE_VOICE);
  const int32_t recordButton = AdvButtonStyleButton(buttons, group, BTN_STYLE_REC);
  const int32_t mode = ctx->systemMemory[510];
  // Mode 0 shows the voice and record buttons only when there is a name, and only then updates
  // them.
  if (mode == 0) {
    for (int32_t button : {voiceButton, recordButton}) {
      if (button < 0) continue;
      if (hasName) followVoice(button);
      AdvButtonShow(group, button, hasName);
    }
    return;
  }
  if (hasName) followVoice(nameButton);
  // Bit 2 of the mode adds the second voice button.
  if (mode & 2) followVoice(AdvButtonStyleButton(buttons, group, BTN_STYLE_VOICE2));
  followVoice(voiceButton);
  followVoice(recordButton);
}

// ---- Queries and logs ----

int32_t AdvTextWindowIsVisible(const MessageWindow* window) { return window->bVisible; }

int32_t AdvTextWindowIsRead(const MessageWindow* window) { return window->bRead; }

void AdvTextRevealAllClear(MessageWindow* window) { window->bRevealAll = 0; }

int32_t AdvTextWindowButtonGroup(const MessageWindow* window) {
  // Only the low 16 bits select the group. Anything at or above ButtonGroupCount gives -1, which
  // callers treat as no buttons.
  const int32_t group = window->nButtonGroup & 0xFFFF;
  return group < ButtonGroupCount ? group : -1;
}

void AdvLogTextState() {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) return;
  const MessageWindow& window = ctx->messageWindow;
  // The precisions bound each field, so unterminated or long text cannot overrun the log line.
  AdvLog(LogKeyError, "name=%.260s / voice=%.32s / %.4096s", window.szName, window.szVoice, window.szText);
}

void AdvDumpReturnStack(ScriptContext* ctx) {
  if (!ctx->returnList) return;
  // Only ListReturn nodes are counted and numbered, so other nodes in the list do not shift
  // positions.
  int32_t count = TevListGetDataCount(ctx->returnList, ListReturn);
  int32_t position = 0;
  for (TevListNode* node = ctx->returnList->next; node; node = node->next) {
    if (node->id != ListReturn) continue;
    const auto* entry = reinterpret_cast<const DataEntry*>(node->data);
    AdvLog(LogKeyCommand, "ret stack %08x %d/%d", entry->value, ++position, count);
  }
}

// ---- What the wait commands ask of the window ----

int32_t AdvTextRevealAllIs(const MessageWindow* window) { return window->bRevealAll ? 1 : 0; }
int32_t AdvTextQuickAdvanceIs(const MessageWindow*) { return QuickAdvance ? 1 : 0; }
int32_t AdvTextMessageShown(const MessageWindow* window) { return window->dwFlags != 0 ? 1 : 0; }
void AdvTextNoClickWaitClear(MessageWindow* window) { window->dwFlags &= ~uint32_t{MessageNoClickWait}; }

// Clearing the flags ends the message. The timer restarts from now.
void AdvTextWaitDone(MessageWindow* window) {
  window->dwFlags = 0;
  window->dwRevealStart = TevtimeGetTime();
}

// The duration lands in dwRevealTime, which the timed-wait branch of AdvTextUpdate measures
// through AdvTextAutoAdvance.
void AdvTextWaitTimed(MessageWindow* window, uint32_t now, int32_t duration) {
  window->dwFlags |= MessageTimedWait;
  window->dwRevealStart = now;
  window->dwRevealTime = static_cast<uint32_t>(duration);
}

}  // namespace adv
