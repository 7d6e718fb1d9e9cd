// MessageWindow: the message window's block of ScriptContext, its text state
// and settings. A placeholder until the message window is built.
//
// Game thread (and the work-thread interpreter under RenderLock).
#pragma once

namespace adv {

struct MessageWindow {};

}  // namespace adv
