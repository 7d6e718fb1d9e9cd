// GE images, every compression method from arbitrary bytes (see image_decoder_fuzz.inc).
#define TEV_FUZZ_DECODER 1
#include "image_decoder_fuzz.inc"
