// TipsTable: the glossary words recorded from message text, a block of
// ScriptContext. A placeholder until the glossary is built. (The tips CSV of
// the system commands is a different record.)
//
// Game thread.
#pragma once

namespace adv {

struct TipsTable {};

}  // namespace adv
