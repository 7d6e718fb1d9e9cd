// The sound mixer: what engine start-up and shut-down use of it.
#pragma once

namespace tev {

// Start-up: the audio device, the sound lock and the sound thread; false on failure.
bool SoundInit();
// Shut-down: ends the sound thread, releases the device and the sound lock.
void SoundRelease();

}  // namespace tev
