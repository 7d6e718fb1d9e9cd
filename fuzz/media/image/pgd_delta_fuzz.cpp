// PGD delta images reconstructed onto a base from arbitrary bytes (see image_decoder_fuzz.inc).
#define TEV_FUZZ_DECODER 2
#include "image_decoder_fuzz.inc"
