// Glossary words (the TipsTable block of ScriptContext) recorded from
// message text. Game thread.
#pragma once

namespace adv {

// The glossary's end call after a message ends early (a click that came
// before the message's wait).
void AdvTipsEndCall();

}  // namespace adv
