// The sound-effect block of a save file (see sound_save_fuzz.inc).
#define SOUND_BLOCK_READ(ctx) adv::AdvSeStateRead(ctx)
#define SOUND_BLOCK_WRITE(ctx) adv::AdvSeStateWrite(ctx)
#include "text/sound_save_fuzz.inc"
