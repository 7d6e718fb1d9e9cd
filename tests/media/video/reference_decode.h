// The reference the engine's movies are compared with: a plain libavformat
// and libavcodec decode of the same file, straight through from its first
// byte with no seek. Every picture is converted to 32-bit pixels as the
// engine converts them (at the movie's size, or scaled as the full-window
// movie scales them), with its time from the movie's start (the earliest
// stream's start, as the engine counts); the sound's left channel is laid out
// at 44.1 kHz on the same clock, each block at its time stamp, silent where no
// block lies.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace movie_testing {

struct ReferencePicture {
  int64_t timeMs;
  std::vector<uint32_t> pixels;
};

struct ReferenceMovie {
  std::vector<ReferencePicture> pictures;  // in display order
  std::vector<float> sound;                // left channel, -1..1, 44.1 kHz

  // The first picture whose time is ms or later (null past the last).
  const ReferencePicture* At(int64_t ms) const {
    for (const ReferencePicture& picture : pictures)
      if (picture.timeMs >= ms) return &picture;
    return nullptr;
  }
};

// Decodes path; pictures at width x height (0: the movie's own size,
// converted point by point; else scaled bilinearly). Empty on failure.
inline ReferenceMovie DecodeReference(const std::string& path, int width = 0, int height = 0) {
  ReferenceMovie movie;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return movie;
  struct Owner {
    AVFormatContext*& format;
    AVCodecContext* codecs[2] = {};
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    ~Owner() {
      sws_freeContext(scaler);
      av_frame_free(&frame);
      av_packet_free(&packet);
      for (AVCodecContext*& codec : codecs) avcodec_free_context(&codec);
      avformat_close_input(&format);
    }
  } owner{format};
  if (avformat_find_stream_info(format, nullptr) < 0) return movie;
  const int indexes[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                          av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  if (indexes[0] < 0) return movie;
  for (int kind = 0; kind < 2; ++kind) {
    if (indexes[kind] < 0) continue;
    const AVCodecParameters* parameters = format->streams[indexes[kind]]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVCodecContext*& context = owner.codecs[kind];
    context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context || avcodec_parameters_to_context(context, parameters) < 0) return movie;
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0) return movie;
  }
  const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
  auto timeOf = [&](int kind, int64_t units) {
    const AVStream* stream = format->streams[indexes[kind]];
    const int64_t pts = owner.frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return int64_t{-1};
    return av_rescale_q(pts - av_rescale_q(start, AVRational{1, AV_TIME_BASE}, stream->time_base), stream->time_base,
                        AVRational{1, int(units)});
  };
  auto take = [&](int kind) {
    AVFrame* frame = owner.frame;
    while (avcodec_receive_frame(owner.codecs[kind], frame) >= 0) {
      if (kind == 0) {
        const int outWidth = width ? width : frame->width;
        const int outHeight = height ? height : frame->height;
        owner.scaler = sws_getCachedContext(owner.scaler, frame->width, frame->height,
                                            static_cast<AVPixelFormat>(frame->format), outWidth, outHeight,
                                            AV_PIX_FMT_BGRA, width ? SWS_BILINEAR : SWS_POINT, nullptr, nullptr,
                                            nullptr);
        ReferencePicture picture{timeOf(0, 1000), std::vector<uint32_t>(size_t(outWidth) * size_t(outHeight))};
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(picture.pixels.data()), nullptr, nullptr, nullptr};
        int strides[4] = {outWidth * 4, 0, 0, 0};
        sws_scale(owner.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        movie.pictures.push_back(std::move(picture));
      } else {
        const int64_t at = timeOf(1, 44100);
        const auto sampleFormat = static_cast<AVSampleFormat>(frame->format);
        if (at >= 0 && frame->sample_rate == 44100) {
          if (movie.sound.size() < size_t(at + frame->nb_samples)) movie.sound.resize(size_t(at + frame->nb_samples));
          for (int i = 0; i < frame->nb_samples; ++i) {
            const int step = av_sample_fmt_is_planar(sampleFormat) ? 1 : frame->ch_layout.nb_channels;
            float value = 0;
            switch (av_get_packed_sample_fmt(sampleFormat)) {
              case AV_SAMPLE_FMT_S16:
                value = reinterpret_cast<const int16_t*>(frame->data[0])[i * step] / 32768.0f;
                break;
              case AV_SAMPLE_FMT_FLT: value = reinterpret_cast<const float*>(frame->data[0])[i * step]; break;
              default: break;
            }
            movie.sound[size_t(at + i)] = value;
          }
        }
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, owner.packet) >= 0) {
    for (int kind = 0; kind < 2; ++kind) {
      if (indexes[kind] < 0 || owner.packet->stream_index != indexes[kind]) continue;
      if (avcodec_send_packet(owner.codecs[kind], owner.packet) >= 0) take(kind);
    }
    av_packet_unref(owner.packet);
  }
  for (int kind = 0; kind < 2; ++kind) {
    if (indexes[kind] < 0) continue;
    avcodec_send_packet(owner.codecs[kind], nullptr);
    take(kind);
  }
  return movie;
}

// The level (root mean square) of each window of samples.
inline std::vector<float> SoundLevels(const std::vector<float>& samples, size_t from, size_t window) {
  std::vector<float> levels;
  for (size_t at = from; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    levels.push_back(float(std::sqrt(sum / double(window))));
  }
  return levels;
}

}  // namespace movie_testing
