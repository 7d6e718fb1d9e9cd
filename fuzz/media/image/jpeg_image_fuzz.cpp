// JPEG images from arbitrary bytes (see image_decoder_fuzz.inc).
#define TEV_FUZZ_DECODER 5
#include "image_decoder_fuzz.inc"
