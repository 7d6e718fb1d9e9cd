// HistoryLog: the backlog's block of ScriptContext, its words and its 128
// HistoryEntry lines. A placeholder until the backlog is built.
//
// Game thread.
#pragma once

namespace adv {

struct HistoryLog {};

}  // namespace adv
