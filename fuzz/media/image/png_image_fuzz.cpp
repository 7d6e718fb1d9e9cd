// PNG images from arbitrary bytes (see image_decoder_fuzz.inc).
#define TEV_FUZZ_DECODER 4
#include "image_decoder_fuzz.inc"
