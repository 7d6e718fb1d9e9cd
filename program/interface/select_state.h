// SelectState: the choice menu's block of ScriptContext. A placeholder until
// choices are built.
//
// Game thread.
#pragma once

namespace adv {

struct SelectState {};

}  // namespace adv
