// The sound mixer (not built yet: start-up succeeds without a device, nothing
// plays, and the volume exports log once and report success).
#include "media/sound/sound.h"

#include "TEV.h"
#include "sys/not_available.h"

namespace tev {

bool SoundInit() {
  NOT_AVAILABLE_YET("SoundInit");
  return true;
}
void SoundRelease() { NOT_AVAILABLE_YET("SoundRelease"); }

}  // namespace tev

extern "C" {

TEVAPI int32_t TevSoundSetPrimaryVolume(int32_t) {
  NOT_AVAILABLE_YET("TevSoundSetPrimaryVolume");
  return 1;
}

TEVAPI int32_t TevSoundSetVolume(int32_t, int32_t) {
  NOT_AVAILABLE_YET("TevSoundSetVolume");
  return 1;
}

}  // extern "C"
