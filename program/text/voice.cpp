// Voices (not built yet: the reset logs once).
#include "text/voice.h"

#include "save/save_state.h"
#include "sys/not_available.h"

namespace adv {

void AdvVoiceReset(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceReset"); }
void AdvVoiceReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceReleaseFinished"); }

// ---- The save-state block: the empty form until this owner is built ----

void AdvBgvStateWrite(SaveState* save, const SoundState*) {
  NOT_AVAILABLE_YET("AdvBgvStateWrite");
  AdvSaveBufferWriteZeros(save, SaveBlockAutopan + SaveBlockBackgroundVoices);
}

int32_t AdvBgvStateRead(SaveState* save, SoundState*) {
  NOT_AVAILABLE_YET("AdvBgvStateRead");
  AdvSaveBufferSkip(save, SaveBlockAutopan + SaveBlockBackgroundVoices);
  return 1;
}

int32_t AdvBgvIsPlaying(const SoundState*) {
  NOT_AVAILABLE_YET("AdvBgvIsPlaying");
  return 0;
}

}  // namespace adv
