// The movie writer (see movie_writer.h).
#include "movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace moviewriter {
namespace {

// Four channel levels 80 apart, so each channel carries one base-4 digit that survives small
// coding errors.
constexpr int Levels[4] = {16, 96, 176, 240};

// Returns the index of the nearest level, or -1 if even that is more than 30 away. For example,
// 100 gives 1 (96). 56 is 40 from both 16 and 96; the tie keeps index 0, and 40 > 30 gives -1.
int LevelOf(int value) {
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (std::abs(value - Levels[i]) < std::abs(value - Levels[best])) best = i;
  return std::abs(value - Levels[best]) <= 30 ? best : -1;
}

// AVIO write callback: appends the buffer to the vector passed as opaque and reports all size
// bytes written.
int WritePacket(void* opaque, uint8_t* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(opaque);
  out->insert(out->end(), data, data + size);
  return size;
}

// Owns everything one encode makes.
struct Encoder {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  // Held packets are freed first, then the codec and format state. The IO buffer is freed through
  // io->buffer, because avio_context_free leaves it allocated and libavformat may have replaced
  // the original buffer.
  ~Encoder() {
    for (AVPacket*& held : heldSound) av_packet_free(&held);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Sends a frame (null: flush) and writes every packet it gives.
  bool Drain(AVCodecContext* codec, AVStream* stream, const AVFrame* input) {
    // A null input puts the encoder into flush mode.
    if (avcodec_send_frame(codec, input) < 0) return false;
    for (;;) {
      const int result = avcodec_receive_packet(codec, packet);
      // EAGAIN means the encoder needs more input and EOF means a flush is complete; both end the
      // call successfully.
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) return false;
      // The muxer may change the stream's time base while writing the header, so timestamps are
      // converted from the codec's time base.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (!Write(packet)) return false;
    }
  }

  // Writes a packet: in time order, or with the sound held back (soundLateMs
  // above 0) until a picture that much later has been written.
  int64_t soundLateMs = 0;
  // Sound packets waiting for a later picture, oldest first. They are owned here and freed by the
  // destructor if the encode fails.
  std::deque<AVPacket*> heldSound;
  bool Write(AVPacket* written) {
    if (soundLateMs <= 0) return av_interleaved_write_frame(format, written) >= 0;
    if (written->stream_index != videoStream->index) {
      // The caller's packet is reused by the next avcodec_receive_packet, so a held packet must
      // hold its own reference.
      AVPacket* copy = av_packet_clone(written);
      av_packet_unref(written);
      if (!copy) return false;
      heldSound.push_back(copy);
      return true;
    }
    // With soundLateMs 500, a picture at dts 2000 ms first releases the sound up to 1500 ms. Sound
    // therefore lands in the file after the pictures of its own time. av_write_frame is used
    // because the order is chosen here.
    const bool ok = WriteHeldSound(av_rescale_q(written->dts, videoStream->time_base, AVRational{1, 1000}) -
                                   soundLateMs) &&
                    av_write_frame(format, written) >= 0;
    av_packet_unref(written);
    return ok;
  }
  // Writes the sound held back up to ms.
  bool WriteHeldSound(int64_t ms) {
    // Stops at the first held packet later than ms; the rest wait for a later picture or the final
    // INT64_MAX call.
    while (!heldSound.empty() &&
           av_rescale_q(heldSound.front()->pts, audioStream->time_base, AVRational{1, 1000}) <= ms) {
      AVPacket* held = heldSound.front();
      heldSound.pop_front();
      const int result = av_write_frame(format, held);
      av_packet_free(&held);
      if (result < 0) return false;
    }
    return true;
  }
};

}  // namespace

uint32_t FrameColour(int frame) {
  // Wraps any frame number, negative ones included, into 0..63; for example, -1 gives 63.
  const int n = ((frame % 64) + 64) % 64;
  // The base-4 digits of n pick red, green and blue, low digit first. Frame 70 gives n 6: red 176,
  // green 96, blue 16, opaque.
  const uint32_t red = uint32_t(Levels[n & 3]);
  const uint32_t green = uint32_t(Levels[(n >> 2) & 3]);
  const uint32_t blue = uint32_t(Levels[(n >> 4) & 3]);
  return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

// Inverts FrameColour modulo 64: the pixel of frame 70 gives 6. A channel far from all four levels
// gives -1.
int FrameNumberOf(uint32_t pixel) {
  const int red = LevelOf(int((pixel >> 16) & 0xFF));
  const int green = LevelOf(int((pixel >> 8) & 0xFF));
  const int blue = LevelOf(int(pixel & 0xFF));
  if (red < 0 || green < 0 || blue < 0) return -1;
  return red | (green << 2) | (blue << 4);
}

std::vector<uint8_t> EncodeMpeg1(const MovieSpec& spec) {
  std::vector<uint8_t> out;
  Encoder e;
  // Elementary streams carry video only, so tone is forced off for them on the next line.
  const char* container = spec.windowsMedia       ? "asf"
                          : spec.elementaryStream ? (spec.mpeg2 ? "mpeg2video" : "mpeg1video")
                          : spec.mpeg2            ? "vob"
                                                  : "mpeg";
  const bool tone = spec.tone && !spec.elementaryStream;
  // Both values are used as divisors in the time base and in soundAt. Any failure returns an empty
  // vector, and the Encoder frees what was made so far.
  if (spec.framesPerSecond <= 0 || spec.rateDivisor <= 0) return {};
  if (avformat_alloc_output_context2(&e.format, nullptr, container, nullptr) < 0) return {};
  auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
  if (!buffer) return {};
  // Write-only custom IO into out; AVFMT_FLAG_CUSTOM_IO keeps libavformat from opening or closing
  // a file itself.
  e.io = avio_alloc_context(buffer, 65536, 1, &out, nullptr, WritePacket, nullptr);
  if (!e.io) {
    av_free(buffer);
    return {};
  }
  e.format->pb = e.io;
  e.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  const AVCodec* videoCodec = avcodec_find_encoder(spec.windowsMedia ? AV_CODEC_ID_WMV2
                                                   : spec.mpeg2      ? AV_CODEC_ID_MPEG2VIDEO
                                                                     : AV_CODEC_ID_MPEG1VIDEO);
  if (!videoCodec) return {};
  e.video = avcodec_alloc_context3(videoCodec);
  e.video->width = spec.width;
  e.video->height = spec.height;
  // One tick per picture: 30000 fps with divisor 1001 gives a time base of 1001/30000 s.
  e.video->time_base = AVRational{spec.rateDivisor, spec.framesPerSecond};
  e.video->framerate = AVRational{spec.framesPerSecond, spec.rateDivisor};
  e.video->pix_fmt = AV_PIX_FMT_YUV420P;
  e.video->gop_size = spec.keyFrameInterval;
  e.video->max_b_frames = spec.windowsMedia ? 0 : spec.bFrames;
  // A fixed quantiser instead of a bitrate: global_quality of 2 QP-to-lambda units means quantiser
  // 2.
  e.video->flags |= AV_CODEC_FLAG_QSCALE;
  // ASF takes codec headers from extradata rather than from the stream.
  if (spec.windowsMedia) e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  e.video->global_quality = FF_QP2LAMBDA * 2;
  e.video->bit_rate = 0;
  e.video->rc_max_rate = 0;
  e.video->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  if (avcodec_open2(e.video, videoCodec, nullptr) < 0) return {};
  e.videoStream = avformat_new_stream(e.format, nullptr);
  avcodec_parameters_from_context(e.videoStream->codecpar, e.video);
  e.videoStream->time_base = e.video->time_base;

  if (tone) {
    const bool surround = spec.channels > 2;
    // Allows 1 to 6 channels. Above 2, only exactly 6 (5.1 AC-3) is accepted, and never with WMA.
    if (spec.channels < 1 || spec.channels > 6 || (surround && (spec.channels != 6 || spec.windowsMedia))) return {};
    const AVCodec* audioCodec = avcodec_find_encoder(spec.windowsMedia ? AV_CODEC_ID_WMAV2
                                                     : surround        ? AV_CODEC_ID_AC3
                                                                       : AV_CODEC_ID_MP2);
    if (!audioCodec) return {};
    e.audio = avcodec_alloc_context3(audioCodec);
    e.audio->sample_rate = 44100;
    // The WMA and AC-3 encoders take planar float; MP2 takes interleaved 16-bit samples.
    e.audio->sample_fmt = spec.windowsMedia || surround ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    const AVChannelLayout layout = spec.channels == 1 ? AVChannelLayout(AV_CHANNEL_LAYOUT_MONO)
                                   : surround         ? AVChannelLayout(AV_CHANNEL_LAYOUT_5POINT1)
                                                      : AVChannelLayout(AV_CHANNEL_LAYOUT_STEREO);
    av_channel_layout_copy(&e.audio->ch_layout, &layout);
    e.audio->bit_rate = surround ? 448000 : spec.channels == 1 ? 128000 : 192000;
    // One tick per sample, so a sound frame's pts counts samples.
    e.audio->time_base = AVRational{1, 44100};
    if (spec.windowsMedia) e.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.audio, audioCodec, nullptr) < 0) return {};
    e.audioStream = avformat_new_stream(e.format, nullptr);
    avcodec_parameters_from_context(e.audioStream->codecpar, e.audio);
    e.audioStream->time_base = e.audio->time_base;
  }
  if (avformat_write_header(e.format, nullptr) < 0) return {};
  // Sound is held back only in ASF files that carry sound.
  if (e.audio && spec.windowsMedia) e.soundLateMs = spec.soundLateInFileMs;

  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = spec.width;
  e.frame->height = spec.height;
  if (av_frame_get_buffer(e.frame, 0) < 0) return {};
  // A same-size conversion. On a little-endian host, the BGRA bytes are the 0xAARRGGBB words as
  // stored.
  e.scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height, AV_PIX_FMT_YUV420P,
                            SWS_POINT, nullptr, nullptr, nullptr);
  if (!e.scaler) return {};

  // Sound frames are counted from the first picture's time.
  auto soundAt = [&](int64_t pictures) { return pictures * 44100 * spec.rateDivisor / spec.framesPerSecond; };
  const int64_t totalSound = tone ? soundAt(spec.frames) : 0;
  struct Span {
    int64_t start, end;  // sound frames
  };
  std::vector<Span> spans;
  for (const MovieSpec::Span& span : spec.toneSpans)
    spans.push_back({int64_t(span.startMs) * 44100 / 1000, std::min(totalSound, int64_t(span.endMs) * 44100 / 1000)});
  // No spans means tone throughout; either way spans[0] exists for the next line.
  if (spec.toneSpans.empty()) spans.push_back({0, totalSound});
  size_t span = 0;
  int64_t soundFrames = spans[0].start;
  if (e.audio) {
    e.sound = av_frame_alloc();
    e.sound->format = e.audio->sample_fmt;
    e.sound->sample_rate = 44100;
    av_channel_layout_copy(&e.sound->ch_layout, &e.audio->ch_layout);
    e.sound->nb_samples = e.audio->frame_size;
    if (av_frame_get_buffer(e.sound, 0) < 0) return {};
  }
  std::vector<uint32_t> pixels(size_t(spec.width) * size_t(spec.height));
  for (int n = 0; n < spec.frames; ++n) {
    if (spec.painter) {
      spec.painter(n, pixels.data(), spec.width, spec.height);
    } else {
      std::fill(pixels.begin(), pixels.end(), FrameColour(n));
    }
    if (av_frame_make_writable(e.frame) < 0) return {};
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
    const int stride[1] = {spec.width * 4};
    sws_scale(e.scaler, source, stride, 0, spec.height, e.frame->data, e.frame->linesize);
    // pts counts pictures, which matches the video time base.
    e.frame->pts = n;
    if (!e.Drain(e.video, e.videoStream, e.frame)) return {};
    // The sound up to the end of this picture.
    const int64_t soundEnd = soundAt(n + 1);
    // After each picture the sound catches up to that picture's end in whole encoder frames, so it
    // may run up to one frame ahead. Past a span's end, the position jumps to the next span's
    // start, leaving a gap with no frames.
    while (e.audio && span < spans.size() && soundFrames < soundEnd) {
      if (soundFrames >= spans[span].end) {
        if (++span < spans.size()) soundFrames = std::max(soundFrames, spans[span].start);
        continue;
      }
      if (av_frame_make_writable(e.sound) < 0) return {};
      const int channels = e.sound->ch_layout.nb_channels;
      for (int i = 0; i < e.sound->nb_samples; ++i) {
        // Custom sound is clamped to -1..1; otherwise a 440 Hz sine scaled by toneAmplitude. The
        // absolute sample index keeps the phase continuous across frames.
        const double value = spec.sound ? std::clamp(spec.sound(soundFrames + i), -1.0, 1.0)
                                        : spec.toneAmplitude * std::sin(2.0 * M_PI * 440.0 *
                                                                        double(soundFrames + i) / 44100.0);
        for (int channel = 0; channel < channels; ++channel) {
          // Planar format gives each channel its own plane. Interleaved format puts all channels
          // in data[0], sample i of channel c at i*channels+c; 0.5 becomes lround(16383.5) =
          // 16384.
          if (e.sound->format == AV_SAMPLE_FMT_FLTP) {
            reinterpret_cast<float*>(e.sound->data[channel])[i] = float(value);
          } else {
            auto* samples = reinterpret_cast<int16_t*>(e.sound->data[0]);
            samples[i * channels + channel] = int16_t(std::lround(value * 32767.0));
          }
        }
      }
      e.sound->pts = soundFrames;
      soundFrames += e.sound->nb_samples;
      if (!e.Drain(e.audio, e.audioStream, e.sound)) return {};
    }
  }
  // Flushes video, then audio; INT64_MAX then writes all sound still held.
  if (!e.Drain(e.video, e.videoStream, nullptr)) return {};
  if (e.audio && !e.Drain(e.audio, e.audioStream, nullptr)) return {};
  if (!e.WriteHeldSound(INT64_MAX)) return {};
  if (av_write_trailer(e.format) < 0) return {};
  // Pushes the rest of the 64 KiB buffer through WritePacket into out before returning it.
  avio_flush(e.io);
  return out;
}

}  // namespace moviewriter
