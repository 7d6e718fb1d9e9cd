// Ogg Vorbis sounds decoded from memory from arbitrary bytes (see sound_file_fuzz.inc).
#define TEV_FUZZ_SOUND 3
#include "sound_file_fuzz.inc"
