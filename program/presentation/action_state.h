// ActionState: the action engine's block of ScriptContext (the active set,
// the clear and stop flags, the 16 action sets, their pushed copy and the
// sync-wait words). A placeholder until the action engine is built.
//
// Game thread.
#pragma once

namespace adv {

struct ActionState {};

}  // namespace adv
