// The downmix of a movie's sound channels to stereo, for layouts the movie
// writer cannot make (the movie tests play mono, stereo and 5.1 files): each
// channel's gain on the left and right as the resampler mixes it, and no
// clipping on either side.
#include "media/video/movie_downmix.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "media/video/ffmpeg_functions.h"
#include "sys/audio_device.h"

namespace {

constexpr double Half = 0.70710678118654752;  // -3 dB
// A gain read back from 16-bit samples of a channel at half scale.
constexpr double GainTolerance = 1e-3;

AVChannelLayout Unspecified(int channels) {
  AVChannelLayout layout{};
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  layout.nb_channels = channels;
  return layout;
}

// The gain of each channel on the left (0) and the right (1): the channel
// alone at half scale, the others silent, in float planes at the device's
// rate (nothing is resampled, so the level is steady from the first sample).
std::vector<std::array<double, 2>> ChannelGains(SwrContext* resampler, int channels) {
  const tev::FfmpegFunctions& ff = *tev::Ffmpeg();
  constexpr int Frames = 256;
  std::vector<std::array<double, 2>> gains;
  for (int channel = 0; channel < channels; ++channel) {
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(Frames, 0.0f));
    planes[size_t(channel)].assign(Frames, 0.5f);
    std::vector<const uint8_t*> in;
    for (const std::vector<float>& plane : planes) in.push_back(reinterpret_cast<const uint8_t*>(plane.data()));
    std::vector<int16_t> out(2 * size_t(Frames) * 2);
    auto* outPlane = reinterpret_cast<uint8_t*>(out.data());
    const int got = ff.swr_convert(resampler, &outPlane, 2 * Frames, in.data(), Frames);
    EXPECT_GT(got, Frames / 2) << "channel " << channel;
    if (got <= Frames / 2) return {};
    const size_t at = 2 * size_t(Frames / 2);
    gains.push_back({out[at] / 16384.0, out[at + 1] / 16384.0});
  }
  return gains;
}

struct DownmixCase {
  const char* name;
  AVChannelLayout layout;
  std::vector<double> left, right;  // empty: only that no side can clip
};

TEST(MovieDownmixTest, EachChannelGoesToItsSideWithoutClipping) {
  ASSERT_NE(tev::Ffmpeg(), nullptr);
  const double surround = 1.0 + 2.0 * Half;  // the gains of one side of 5.1
  const DownmixCase cases[] = {
      // Mono at full level on both sides, as the engine's mixer plays it.
      {"mono", AV_CHANNEL_LAYOUT_MONO, {1}, {1}},
      {"one channel of no known place", Unspecified(1), {1}, {1}},
      {"mono with low frequencies",
       AVChannelLayout(AV_CHANNEL_LAYOUT_MASK(2, AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY)),
       {1, 0},
       {1, 0}},
      {"stereo", AV_CHANNEL_LAYOUT_STEREO, {1, 0}, {0, 1}},
      {"two channels of no known place", Unspecified(2), {1, 0}, {0, 1}},
      // FFmpeg's own stereo downmix. FL FR FC LFE SL SR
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
    const int count = c.layout.nb_channels;
    SwrContext* resampler = tev::MovieResamplerCreate(c.layout, AV_SAMPLE_FMT_FLTP, sys::AudioDeviceRate);
    ASSERT_NE(resampler, nullptr);
    const std::vector<std::array<double, 2>> gains = ChannelGains(resampler, count);
    tev::Ffmpeg()->swr_free(&resampler);
    ASSERT_EQ(gains.size(), size_t(count));
    for (int side = 0; side < 2; ++side) {
      const std::vector<double>& want = side == 0 ? c.left : c.right;
      double sum = 0;
      for (int i = 0; i < count; ++i) {
        const double gain = gains[size_t(i)][size_t(side)];
        EXPECT_GE(gain, 0.0);
        sum += gain;
        if (!want.empty()) {
          EXPECT_NEAR(gain, want[size_t(i)], GainTolerance) << (side ? "right " : "left ") << i;
        }
      }
      // Every channel at full scale at once stays within full scale, and a
      // layout of many channels is not mixed needlessly quiet.
      EXPECT_NEAR(sum, 1.0, GainTolerance);
    }
  }
}

TEST(MovieDownmixTest, LayoutsWithoutPlacesOrChannelsAreRefused) {
  ASSERT_NE(tev::Ffmpeg(), nullptr);
  for (const int channels : {0, 65}) {
    SCOPED_TRACE(channels);
    EXPECT_EQ(tev::MovieResamplerCreate(Unspecified(channels), AV_SAMPLE_FMT_FLTP, sys::AudioDeviceRate), nullptr);
  }
  EXPECT_EQ(tev::MovieResamplerCreate(AV_CHANNEL_LAYOUT_STEREO, AV_SAMPLE_FMT_FLTP, 0), nullptr);
  EXPECT_EQ(tev::MovieResamplerCreate(AV_CHANNEL_LAYOUT_STEREO, AV_SAMPLE_FMT_NONE, sys::AudioDeviceRate), nullptr);

  // Right before left, in an order of the file's own: placed, or refused
  // (the movie then plays without its sound), never mixed up.
  AVChannelCustom reversed[2] = {{AV_CHAN_FRONT_RIGHT, {}, nullptr}, {AV_CHAN_FRONT_LEFT, {}, nullptr}};
  AVChannelLayout custom{};
  custom.order = AV_CHANNEL_ORDER_CUSTOM;
  custom.nb_channels = 2;
  custom.u.map = reversed;
  if (SwrContext* resampler = tev::MovieResamplerCreate(custom, AV_SAMPLE_FMT_FLTP, sys::AudioDeviceRate)) {
    const std::vector<std::array<double, 2>> gains = ChannelGains(resampler, 2);
    tev::Ffmpeg()->swr_free(&resampler);
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_NEAR(gains[0][1], 1.0, GainTolerance);
    EXPECT_NEAR(gains[1][0], 1.0, GainTolerance);
  }
}

}  // namespace
