// The downmix of a movie's sound channels to stereo, for layouts the movie
// writer cannot make (the movie tests play mono, stereo and 5.1 files): each
// channel's gains on the left and right, and no clipping on either side.
#include "media/video/movie_downmix.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Half = 0.70710678118654752;  // -3 dB

AVChannelLayout Unspecified(int channels) {
  AVChannelLayout layout{};
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  layout.nb_channels = channels;
  return layout;
}

struct DownmixCase {
  const char* name;
  AVChannelLayout layout;
  std::vector<double> left, right;  // empty: only that no side can clip
};

TEST(MovieDownmixTest, EachChannelGoesToItsSideWithoutClipping) {
  AVChannelCustom reversed[2] = {{AV_CHAN_FRONT_RIGHT, {}, nullptr}, {AV_CHAN_FRONT_LEFT, {}, nullptr}};
  AVChannelLayout custom{};
  custom.order = AV_CHANNEL_ORDER_CUSTOM;
  custom.nb_channels = 2;
  custom.u.map = reversed;
  const double surround = 1.0 + 2.0 * Half;  // the gains of one side of 5.1
  const DownmixCase cases[] = {
      {"mono", AV_CHANNEL_LAYOUT_MONO, {1}, {1}},
      {"one channel of no known place", Unspecified(1), {1}, {1}},
      {"stereo", AV_CHANNEL_LAYOUT_STEREO, {1, 0}, {0, 1}},
      {"two channels of no known place", Unspecified(2), {1, 0}, {0, 1}},
      {"right before left", custom, {0, 1}, {1, 0}},
      {"mono with low frequencies",
       AVChannelLayout(AV_CHANNEL_LAYOUT_MASK(2, AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY)),
       {1, 0},
       {1, 0}},
      // FL FR FC LFE SL SR
      {"5.1",
       AV_CHANNEL_LAYOUT_5POINT1,
       {1 / surround, 0, Half / surround, 0, Half / surround, 0},
       {0, 1 / surround, Half / surround, 0, 0, Half / surround}},
      {"7.1", AV_CHANNEL_LAYOUT_7POINT1, {}, {}},
      {"22.2", AV_CHANNEL_LAYOUT_22POINT2, {}, {}},
      {"eight channels of no known place", Unspecified(8), {}, {}},
  };
  for (const DownmixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> matrix = tev::MovieDownmixMatrix(c.layout);
    const size_t count = size_t(c.layout.nb_channels);
    ASSERT_EQ(matrix.size(), 2 * count);
    for (int side = 0; side < 2; ++side) {
      const std::vector<double>& want = side == 0 ? c.left : c.right;
      double sum = 0;
      for (size_t i = 0; i < count; ++i) {
        const double gain = matrix[size_t(side) * count + i];
        EXPECT_GE(gain, 0.0);
        sum += gain;
        if (!want.empty()) {
          EXPECT_NEAR(gain, want[i], 1e-9) << (side ? "right " : "left ") << i;
        }
      }
      // Every channel at full scale at once stays within full scale, and a
      // layout of many channels is not mixed needlessly quiet.
      EXPECT_LE(sum, 1.0 + 1e-9);
      EXPECT_GE(sum, 0.999);
    }
  }
  EXPECT_TRUE(tev::MovieDownmixMatrix(Unspecified(0)).empty());
  EXPECT_TRUE(tev::MovieDownmixMatrix(Unspecified(tev::MovieMaxSoundChannels + 1)).empty());
}

}  // namespace
