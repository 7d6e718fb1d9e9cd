// Sound effects (not built yet: the release logs once).
#include "text/sound_effect.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvSeReleaseAll(SoundState*) { NOT_AVAILABLE_YET("AdvSeReleaseAll"); }
void AdvSeReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvSeReleaseFinished"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvSeStateWrite(SaveState* save, const SoundState*) {
  NOT_AVAILABLE_YET("AdvSeStateWrite");
  AdvSaveBufferWriteZeros(save, SaveBlockSoundEffects);
}

int32_t AdvSeStateRead(SaveState* save, SoundState*) {
  NOT_AVAILABLE_YET("AdvSeStateRead");
  AdvSaveBufferSkip(save, SaveBlockSoundEffects);
  return 1;
}

}  // namespace adv
