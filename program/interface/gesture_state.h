// GestureState: the gesture labels and the last gesture record, a block of
// ScriptContext. A placeholder until gestures are built.
//
// Game thread.
#pragma once

namespace adv {

struct GestureState {};

}  // namespace adv
