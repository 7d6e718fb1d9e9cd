// Sound state and settings. Not built yet: until SoundState holds the
// settings, the block of "system.dat" is kept here as it was read (or as the
// defaults made it) so that writing "system.dat" gives it back unchanged.
// Game thread (the writer also runs on the UI thread at shut-down, after the
// game thread has ended).
#include "text/sound_state.h"

#include <cstring>
#include <initializer_list>

#include "TEV.h"
#include "sys/byte_stream.h"
#include "sys/not_available.h"

namespace adv {
namespace {

uint8_t g_settingsBlock[SoundSettingsSize];

}  // namespace

SoundChannelHandle AdvSoundLoad(const char*, int32_t, const SoundLoopParams*) {
  NOT_AVAILABLE_YET("AdvSoundLoad");
  return 0;
}

void AdvCharacterVoiceProbe(ScriptContext*) { NOT_AVAILABLE_YET("AdvCharacterVoiceProbe"); }
void AdvVoiceCallClear(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceCallClear"); }

void AdvSoundSettingsRead(const uint8_t* block, SoundState*) {
  NOT_AVAILABLE_YET("AdvSoundSettingsRead");
  std::memcpy(g_settingsBlock, block, SoundSettingsSize);
}

void AdvSoundSettingsWrite(uint8_t* block, const SoundState*) {
  NOT_AVAILABLE_YET("AdvSoundSettingsWrite");
  std::memcpy(block, g_settingsBlock, SoundSettingsSize);
}

void AdvSoundSettingsDefaults(SoundState*) {
  NOT_AVAILABLE_YET("AdvSoundSettingsDefaults");
  // Volumes in file order: master, music, background voice, voice, effects
  // of types 5, 4, 6; then their seven enable words; then the music auto
  // volume {on, percentage, 1 - mute}.
  constexpr int32_t Volumes[7] = {5000, 5000, 0, 5000, 5000, 5000, 5000};
  std::memset(g_settingsBlock, 0, sizeof(g_settingsBlock));
  sys::ByteWriter block(g_settingsBlock, sizeof(g_settingsBlock));
  for (int i = 0; i < 7; ++i) {
    block.putI32(4 * i, Volumes[i]);
    block.putU32(28 + 4 * i, 1);
  }
  block.putU32(60, 5000);
  TevSoundSetPrimaryVolume(5000);
  for (int32_t type : {1, 3, 5, 4, 6}) TevSoundSetVolume(5000, type);
}

}  // namespace adv
