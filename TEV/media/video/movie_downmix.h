// How a movie's sound channels are mixed down to the sound device's two:
// the gains the resampler is given instead of its own rematrix, whose mono
// lies 3 dB low on each side. Any thread; no state.
#pragma once

#include <vector>

struct AVChannelLayout;

namespace tev {

// The most channels a movie's sound may have (the resampler's own limit);
// a layout with more is not played.
inline constexpr int MovieMaxSoundChannels = 64;

// The gain of each input channel on the left output (the first
// nb_channels values) and on the right (the next nb_channels); empty for a
// layout without channels or with more than MovieMaxSoundChannels.
//
// One channel plays at its own level on both sides, as the engine's own
// mixer plays a mono sound; two channels of no known place are left and
// right. Otherwise each channel goes by its place: a front left or right
// channel at full level to its side, a surround, back, wide or height
// channel of a side at -3 dB to that side, a centre channel (and one of no
// known place) at -3 dB to both (at full level when no channel has a side:
// a mono channel with its low-frequency one), the low-frequency channel
// not at all. Where the gains of a side add up to more than 1 (5.1: 1 +
// 0.71 + 0.71), the whole matrix is scaled down until they add up to 1, so
// that no sum of channels within full scale can clip on either side: a
// movie's surround mix plays quieter, never distorted.
std::vector<double> MovieDownmixMatrix(const AVChannelLayout& layout);

}  // namespace tev
