// Voices (not built yet: each call logs once; no voice plays, none is cut).
#include "text/voice.h"

#include "sys/not_available.h"

namespace adv {

void AdvVoiceReset(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceReset"); }
void AdvVoiceReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceReleaseFinished"); }

void AdvVoiceCallEnd(ScriptContext*) { NOT_AVAILABLE_YET("AdvVoiceCallEnd"); }
void AdvVoiceRelease(SoundState*, int32_t) { NOT_AVAILABLE_YET("AdvVoiceRelease"); }
void AdvBgvPauseForVoice(SoundState*, const char*) { NOT_AVAILABLE_YET("AdvBgvPauseForVoice"); }
int32_t AdvVoiceInaudible(ScriptContext*) {
  NOT_AVAILABLE_YET("AdvVoiceInaudible");
  return 0;
}
int32_t AdvVoiceIsPlaying(const SoundState*) {
  NOT_AVAILABLE_YET("AdvVoiceIsPlaying");
  return 0;
}
int32_t AdvVoiceCutIs(const SoundState*) {
  NOT_AVAILABLE_YET("AdvVoiceCutIs");
  return 0;
}

}  // namespace adv
