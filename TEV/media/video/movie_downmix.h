// How a movie's sound channels are mixed down to the sound device's two:
// FFmpeg's resampler with its own rematrix, which gives each channel its
// place, leaves the low-frequency channel out and scales a 16-bit output's
// gains down until no sum of channels within full scale can clip (5.1 plays
// quieter, never distorted). Mono alone is raised: the rematrix spreads a
// mono channel over both sides at -3 dB, while the engine's own mixer plays
// a mono sound at full level on both. Any thread; no state.
#pragma once

struct AVChannelLayout;
struct SwrContext;

namespace tev {

// A resampler (its options set and initialised) from sound of that layout,
// sample format and rate to the sound device's 16-bit stereo at its rate;
// free it with swr_free. Null when FFmpeg is not there or makes none for
// them: a layout it cannot place (a channel order of the file's own, or more
// channels of no known place than any layout it knows), more than 64
// channels, or a rate or format it does not take.
SwrContext* MovieResamplerCreate(const AVChannelLayout& layout, int format, int rate);

}  // namespace tev
