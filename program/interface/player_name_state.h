// PlayerNameState: the player-name entry box's block of ScriptContext. A
// placeholder until the box is built.
//
// Game thread (the box itself is a window of the UI thread).
#pragma once

namespace adv {

struct PlayerNameState {};

}  // namespace adv
