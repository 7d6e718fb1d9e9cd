// Background music (not built yet: the release logs once).
#include "text/bgm.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvBgmReleaseAll(SoundState*) { NOT_AVAILABLE_YET("AdvBgmReleaseAll"); }
void AdvBgmReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvBgmReleaseFinished"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvBgmStateWrite(SaveState* save, const SoundState*) {
  NOT_AVAILABLE_YET("AdvBgmStateWrite");
  AdvSaveBufferWriteZeros(save, SaveBlockMusic);
}

int32_t AdvBgmStateRead(SaveState* save, SoundState*, int32_t) {
  NOT_AVAILABLE_YET("AdvBgmStateRead");
  AdvSaveBufferSkip(save, SaveBlockMusic);
  return 1;
}

}  // namespace adv
