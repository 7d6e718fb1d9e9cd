// Glossary words: the words that message text tags with "<d", recorded while
// a message is drawn, the script calls made around a message that holds
// them, and the glossary commands of group 0x02 (0x020024 to 0x02002e).
// Game thread.
#pragma once

#include <cstdint>

#include "script/script_context.h"
#include "text/message_layout.h"

namespace adv {

// The glossary start call, made in every frame in which a message reveals or
// waits.
void AdvTipsStartCall(ScriptContext* ctx);
// The glossary end call, made when a message ends.
void AdvTipsEndCall(ScriptContext* ctx);

// Recording, called by the message layout while it draws (nothing while the
// backlog view is open):
// a draw begins (the start-call flag is cleared);
void AdvTipsDrawBegin();
// a tagged word begins at the pen (number -1 when the tag has no digits);
void AdvTipsWordBegin(int32_t number, int32_t penX, int32_t penY);
// the word wraps: the pen's x before the wrap, its new y and the text where
// the second part begins;
void AdvTipsWordSplit(int32_t penX, int32_t newPenY, const char* splitAt);
// the word ends: its text (tags inside included) up to end, the pen, the line
// pitch and the font size at its end; with the glossary colours on, the
// draw's own colour pair (callPair) comes back.
void AdvTipsWordEnd(const char* word, const char* end, int32_t penX, int32_t penY, int32_t pitch, int32_t size,
                    ColourPair callPair);

// Binds the glossary commands.
void AdvGlossaryCommandsBind();

}  // namespace adv
