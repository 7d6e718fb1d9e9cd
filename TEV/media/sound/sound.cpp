// The sound mixer (not built yet: start-up succeeds without a device and
// nothing plays).
#include "media/sound/sound.h"

#include "core/error_report.h"

namespace tev {

bool SoundInit() {
  LogNotBuilt("SoundInit");
  return true;
}
void SoundRelease() { LogNotBuilt("SoundRelease"); }

}  // namespace tev
