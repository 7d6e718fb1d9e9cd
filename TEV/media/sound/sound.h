// The sound mixer: what engine start-up and shut-down use of it.
#pragma once

namespace tev {

// The mixer's block of the engine state: the audio device, the seven channel
// pools, the sound lock, the sound thread, its status word and the volumes.
// A placeholder until the mixer is built.
struct SoundMixerState {};

// Start-up: the audio device, the sound lock and the sound thread; false on failure.
bool SoundInit();
// Shut-down: ends the sound thread, releases the device and the sound lock.
void SoundRelease();

}  // namespace tev
