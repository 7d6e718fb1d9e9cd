// Stream files from arbitrary bytes (see sound_file_fuzz.inc).
#define TEV_FUZZ_SOUND 2
#include "sound_file_fuzz.inc"
