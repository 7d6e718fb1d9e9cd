// Data files opened by the script (open_file), kept on the open-data-file list
// of ScriptContext. Game thread.
#pragma once

#include "script/script_context.h"

namespace adv {

// Frees every open data file and the list itself (script release).
void AdvDataFileCloseAll(ScriptContext* ctx);

}  // namespace adv
