// The message window (not built yet: its update, reset and release log once
// and change nothing) and the text code's advance state.
#include "text/message_window.h"

#include "TEV.h"
#include "script/script_log.h"
#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

int32_t ClickSkipAllowed = 0;
int32_t ClickSkipBits = 0;
int32_t ClickSkipEnable = 1;
uint8_t TextDoneFlags[2] = {};

int32_t AdvTextUpdate(MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextUpdate");
  return 0;
}

void AdvTextWindowReset(MessageWindow*) { NOT_AVAILABLE_YET("AdvTextWindowReset"); }
void AdvTextWindowRelease(MessageWindow*) { NOT_AVAILABLE_YET("AdvTextWindowRelease"); }

int32_t AdvTextWindowIsVisible(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextWindowIsVisible");
  return 0;
}

void AdvTextRevealAllClear(MessageWindow*) { NOT_AVAILABLE_YET("AdvTextRevealAllClear"); }

void AdvTextSetStatusIcon(MessageWindow*, int32_t) { NOT_AVAILABLE_YET("AdvTextSetStatusIcon"); }

// Without a message window no text has been read.
int32_t AdvTextWindowIsRead(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextWindowIsRead");
  return 0;
}

int32_t AdvTextWindowButtonGroup(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextWindowButtonGroup");
  return -1;
}

const char* AdvTextWindowVoice(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextWindowVoice");
  return "";
}

void AdvLogTextState() { NOT_AVAILABLE_YET("AdvLogTextState"); }

void AdvDumpReturnStack(ScriptContext* ctx) {
  if (!ctx->returnList) return;
  int32_t count = TevListGetDataCount(ctx->returnList, ListReturn);
  int32_t position = 0;
  for (TevListNode* node = ctx->returnList->next; node; node = node->next) {
    if (node->id != ListReturn) continue;
    const auto* entry = reinterpret_cast<const DataEntry*>(node->data);
    AdvLog(LogKeyCommand, "ret stack %08x %d/%d", entry->value, ++position, count);
  }
}

// ---- The save-state block: the empty form until this owner is built ----

void AdvTextWindowSave(SaveState* save, const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextWindowSave");
  AdvSaveBufferWriteZeros(save, 4);
}

int32_t AdvTextWindowLoad(SaveState* save, ScriptContext*, MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextWindowLoad");
  uint32_t windowInit = 0;
  AdvSaveBufferRead(save, &windowInit, sizeof(windowInit));
  return windowInit == 0;
}

int32_t AdvVoiceInaudible(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvVoiceInaudible");
  return 0;
}

void AdvTextWaitStart(MessageWindow*) { NOT_AVAILABLE_YET("AdvTextWaitStart"); }

int32_t AdvTextRevealAllIs(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextRevealAllIs");
  return 0;
}

int32_t AdvTextQuickAdvanceIs(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextQuickAdvanceIs");
  return 0;
}

int32_t AdvTextMessageShown(const MessageWindow*) {
  NOT_AVAILABLE_YET("AdvTextMessageShown");
  return 0;
}

void AdvTextNoClickWaitClear(MessageWindow*) { NOT_AVAILABLE_YET("AdvTextNoClickWaitClear"); }
void AdvTextWaitDone(MessageWindow*) { NOT_AVAILABLE_YET("AdvTextWaitDone"); }
void AdvTextWaitTimed(MessageWindow*, uint32_t, int32_t) { NOT_AVAILABLE_YET("AdvTextWaitTimed"); }

}  // namespace adv
