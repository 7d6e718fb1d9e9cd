// The voice block of a save file, the auto-pan table and the background
// voices (see sound_save_fuzz.inc).
#define SOUND_BLOCK_READ(ctx) adv::AdvVoiceStateRead(ctx)
#define SOUND_BLOCK_WRITE(ctx) adv::AdvVoiceStateWrite(ctx)
#include "text/sound_save_fuzz.inc"
