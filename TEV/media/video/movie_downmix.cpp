// The downmix of a movie's sound channels to stereo (see movie_downmix.h).
#include "media/video/movie_downmix.h"

#include <cmath>

#include "media/video/ffmpeg_functions.h"
#include "sys/audio_device.h"

namespace tev {
namespace {

// One channel of sound, alone or with a low-frequency channel (which the
// rematrix leaves out): the rematrix puts it at -3 dB on each side and
// scales nothing, since no side's gains add up to more than 1.
bool IsMono(const AVChannelLayout& layout) {
  return layout.nb_channels == 1 ||
         (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask == (AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY));
}

}  // namespace

SwrContext* MovieResamplerCreate(const AVChannelLayout& layout, int format, int rate) {
  const FfmpegFunctions* ff = Ffmpeg();
  if (!ff || layout.nb_channels <= 0 || rate <= 0 || format < 0) return nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* resampler = nullptr;
  if (ff->swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, sys::AudioDeviceRate,
                              const_cast<AVChannelLayout*>(&layout), static_cast<AVSampleFormat>(format), rate, 0,
                              nullptr) < 0) {
    ff->swr_free(&resampler);
    return nullptr;
  }
  // A negative rematrix volume is the level the rematrix divides every gain
  // by, in place of the sum it would scale down by: -3 dB puts mono's gains
  // back at 1.
  const bool ok = (!IsMono(layout) || ff->av_opt_set_double(resampler, "rematrix_volume", -std::sqrt(0.5), 0) >= 0) &&
                  ff->swr_init(resampler) >= 0;
  if (!ok) ff->swr_free(&resampler);
  return resampler;
}

}  // namespace tev
