// Glossary words (not built yet: the calls and the recording log once and
// record nothing).
#include "text/glossary.h"

#include "sys/not_available.h"

namespace adv {

void AdvTipsStartCall(ScriptContext*) { NOT_AVAILABLE_YET("AdvTipsStartCall"); }
void AdvTipsEndCall(ScriptContext*) { NOT_AVAILABLE_YET("AdvTipsEndCall"); }
void AdvTipsDrawBegin() { NOT_AVAILABLE_YET("AdvTipsDrawBegin"); }
void AdvTipsWordBegin(int32_t, int32_t, int32_t) { NOT_AVAILABLE_YET("AdvTipsWordBegin"); }
void AdvTipsWordSplit(int32_t, int32_t, const char*) { NOT_AVAILABLE_YET("AdvTipsWordSplit"); }
void AdvTipsWordEnd(const char*, const char*, int32_t, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("AdvTipsWordEnd");
}

}  // namespace adv
