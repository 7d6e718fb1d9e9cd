// The downmix of a movie's sound channels to stereo (see movie_downmix.h).
#include "media/video/movie_downmix.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <bit>
#include <cmath>

namespace tev {
namespace {

enum class Place { Left, Right, SideLeft, SideRight, Centre, LowFrequency };

// The channel at index of the layout (AV_CHAN_UNKNOWN where the layout does
// not say). Read from the layout itself: no FFmpeg function is needed.
AVChannel ChannelAt(const AVChannelLayout& layout, int index) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
    uint64_t mask = layout.u.mask;
    if (std::popcount(mask) != layout.nb_channels) return AV_CHAN_UNKNOWN;
    for (int i = 0; i < index; ++i) mask &= mask - 1;
    return static_cast<AVChannel>(std::countr_zero(mask));
  }
  if (layout.order == AV_CHANNEL_ORDER_CUSTOM && layout.u.map) return layout.u.map[index].id;
  return AV_CHAN_UNKNOWN;
}

Place PlaceOf(AVChannel channel) {
  switch (channel) {
    case AV_CHAN_FRONT_LEFT:
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_STEREO_LEFT: return Place::Left;
    case AV_CHAN_FRONT_RIGHT:
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_STEREO_RIGHT: return Place::Right;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT:
    case AV_CHAN_TOP_SIDE_LEFT:
    case AV_CHAN_BOTTOM_FRONT_LEFT: return Place::SideLeft;
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT:
    case AV_CHAN_TOP_SIDE_RIGHT:
    case AV_CHAN_BOTTOM_FRONT_RIGHT: return Place::SideRight;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2: return Place::LowFrequency;
    default: return Place::Centre;
  }
}

}  // namespace

std::vector<double> MovieDownmixMatrix(const AVChannelLayout& layout) {
  const int count = layout.nb_channels;
  if (count <= 0 || count > MovieMaxSoundChannels) return {};
  std::vector<double> matrix(2 * size_t(count), 0.0);
  double* left = matrix.data();
  double* right = matrix.data() + count;
  if (count == 1) {
    left[0] = right[0] = 1.0;
    return matrix;
  }
  std::vector<Place> places(size_t(count), Place::Centre);
  bool sided = false;
  for (int i = 0; i < count; ++i) {
    const AVChannel channel = ChannelAt(layout, i);
    if (count == 2 && channel == AV_CHAN_UNKNOWN) {
      places[size_t(i)] = i == 0 ? Place::Left : Place::Right;
    } else {
      places[size_t(i)] = PlaceOf(channel);
    }
    sided |= places[size_t(i)] != Place::Centre && places[size_t(i)] != Place::LowFrequency;
  }
  const double half = std::sqrt(0.5);  // -3 dB
  for (int i = 0; i < count; ++i) {
    switch (places[size_t(i)]) {
      case Place::Left: left[i] = 1.0; break;
      case Place::Right: right[i] = 1.0; break;
      case Place::SideLeft: left[i] = half; break;
      case Place::SideRight: right[i] = half; break;
      case Place::Centre: left[i] = right[i] = sided ? half : 1.0; break;
      case Place::LowFrequency: break;
    }
  }
  double largest = 0.0;
  for (const double* side : {left, right}) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += std::abs(side[i]);
    largest = std::max(largest, sum);
  }
  if (largest > 1.0)
    for (double& gain : matrix) gain /= largest;
  return matrix;
}

}  // namespace tev
