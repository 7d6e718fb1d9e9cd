// The message commands of group 0x02: the eight display commands with their
// asynchronous voice path, and the window settings commands. Game thread (and
// the work-thread interpreter under RenderLock).
#pragma once

#include <cstdint>

#include "script/script_context.h"

namespace adv {

// The asynchronous-voice flag (text_set_async_voice): text, text_w and text_n
// load their voice on the engine work thread before the message is shown.
extern int32_t TextAsyncVoice;
// 1 while an asynchronous display waits for its voice.
extern int32_t TextAsyncBusy;

// Plays the voice of a message (voice operand) and records it for the window
// and the backlog.
void AdvTextPlayVoice(ScriptContext* ctx, uint32_t voice);
// The asynchronous display of text, text_w and text_n (flag word given).
int32_t AdvTextShowAsync(ScriptContext* ctx, uint32_t time, uint32_t text, uint32_t name, uint32_t voice,
                         uint32_t flags);
// The frame hook of an asynchronous display: draws the message once the
// voice has loaded.
void AdvTextAsyncDone(ScriptContext* ctx);
// The end of an asynchronous display: flags, backlog, reveal, window shown.
void AdvTextFinishDisplay(ScriptContext* ctx);

// Binds the handlers of group 0x02 (all but the backlog and glossary codes).
void AdvMessageCommandsBind();

}  // namespace adv
