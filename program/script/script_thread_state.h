// ScriptThread: the script thread's block of ScriptContext (script_thread.h
// runs it).
//
// Game thread.
#pragma once

#include <cstdint>

namespace adv {

// Five words, saved as 20 bytes in every snapshot.
struct ScriptThread {
  int32_t created;
  int32_t enabled;
  int32_t activeDepth;
  int32_t entryOffset;  // a label offset
  int32_t labelNumber;
};
static_assert(sizeof(ScriptThread) == 20);

}  // namespace adv
