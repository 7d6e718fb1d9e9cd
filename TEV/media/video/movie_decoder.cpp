// Movie decoding over FFmpeg (see movie_decoder.h): the bounded reader
// behind the I/O context, opening, decoding, pixel conversion, resampling and
// exact seeks.
#include "media/video/movie_decoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "media/video/ffmpeg_functions.h"
#include "media/video/movie_downmix.h"
#include "sys/audio_device.h"
#include "sys/byte_stream.h"
#include "sys/debug_output.h"

namespace tev {
namespace {

constexpr int IoBufferSize = 32768;
// The containers the engine plays: MPEG program streams, MPEG video
// elementary streams and ASF (Windows Media); a Windows Media file named as
// such is read as ASF only.
constexpr const char* MovieFormats = "mpeg,mpegvideo,asf";
constexpr const char* WindowsMediaFormats = "asf";

// How far a movie is looked at to learn its streams before its first frame:
// its first half second, and never more than 512 KiB (half a second of a
// DVD's bit rate). The wide window, the bound of recognising the container,
// is also the look at a movie the short one cannot vouch for: far enough to
// meet a sound stream multiplexed well behind its pictures.
constexpr int64_t ShortLookBytes = 512 << 10;
constexpr int64_t ShortLookDuration = AV_TIME_BASE / 2;
constexpr int64_t WideLookBytes = 4 << 20;
constexpr int64_t WideLookDuration = 10 * AV_TIME_BASE;

std::atomic<bool> g_wideLook{false};

// How far before a seek's time the demuxer is asked for first when it landed
// too late: about one group of pictures of the usual MPEG coding.
constexpr int64_t FirstStepBackMs = 500;

// Pictures held after a seek for a picture with a time: a program stream
// gives one to a picture at least every few packets.
constexpr size_t MaxUntimedPictures = 64;

// Blocks of sound held while a seek looks for its first picture (about six
// seconds of MPEG audio): a file whose pictures stop long before its sound
// ends the look there instead of holding all of that sound.
constexpr size_t MaxHeldSoundBlocks = 256;

// The bounds of one step of reading (see movie_decoder.h). A movie needs far
// less for any step: a look at it while opening reads its wide window at
// most (4 MiB to recognise the container, 4 MiB of packets to learn its
// streams) and a little of the end of the file, and a packet is one
// picture. Past its first StepUntimedBytes, which a slow medium (a disc) may
// take its time over, a step also ends once it has lasted StepReadTime.
constexpr uint64_t StepReadBytes = 16 << 20;
constexpr uint64_t StepUntimedBytes = 8 << 20;
constexpr auto StepReadTime = std::chrono::milliseconds(500);

std::atomic<uint64_t> g_stepReadBytes{0};

// Whether the step under way has read past its bounds.
bool StepPastItsBounds(const MovieStream& stream) {
  const uint64_t read = stream.bytesRead - stream.stepBytes;
  if (const uint64_t bound = g_stepReadBytes.load(std::memory_order_relaxed)) return read >= bound;
  return read >= StepReadBytes ||
         (read >= StepUntimedBytes && std::chrono::steady_clock::now() - stream.stepStart >= StepReadTime);
}

// The system header of an MPEG program stream: in its first pack, after the
// pack header (12 bytes in MPEG-1, 14 and up to 7 of stuffing in MPEG-2), a
// length and six bytes of bounds, then three bytes for each stream it lists,
// beginning with the stream's id (0xBC and up; 0xB8 and 0xB9 stand for every
// audio or every video stream). It must lie in the first bytes read.
constexpr size_t SystemHeaderSearchBytes = 2048;
constexpr uint8_t MpegAllAudioStreams = 0xB8;
constexpr uint8_t MpegAllVideoStreams = 0xB9;
constexpr uint8_t MpegPrivateStream1 = 0xBD;

bool IsStartCode(const sys::ByteReader& bytes, uint64_t at, uint8_t code) {
  return bytes.fits(at, 4) && bytes.u8(at) == 0 && bytes.u8(at + 1) == 0 && bytes.u8(at + 2) == 1 &&
         bytes.u8(at + 3) == code;
}

// The reader of a movie whose first bytes are its container's header: an
// MPEG pack header (a program stream), an MPEG video sequence header (an
// elementary stream) or ASF's header object; null for any other.
const char* ContainerByHeader(const MovieStream& stream) {
  static constexpr uint8_t AsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  uint8_t head[sizeof(AsfHeader)] = {};
  if (stream.range.size < sizeof(head) ||
      sys::fileReadAt(stream.range.file, stream.range.base, head, sizeof(head)) != int64_t{sizeof(head)})
    return nullptr;
  const sys::ByteReader bytes(head, sizeof(head));
  if (IsStartCode(bytes, 0, 0xBA)) return "mpeg";
  if (IsStartCode(bytes, 0, 0xB3)) return "mpegvideo";
  if (std::memcmp(head, AsfHeader, sizeof(head)) == 0) return "asf";
  return nullptr;
}

// The stream ids a program stream's system header lists; false when its
// bytes do not begin with a pack and a system header.
bool MpegSystemHeaderStreams(const uint8_t* data, size_t size, std::vector<uint8_t>* ids) {
  const sys::ByteReader bytes(data, size);
  if (!IsStartCode(bytes, 0, 0xBA)) return false;
  uint64_t at = 0;
  const uint8_t marker = bytes.u8(4);
  if ((marker & 0xC0) == 0x40)
    at = 14 + (bytes.u8(13) & 7);
  else if ((marker & 0xF0) == 0x20)
    at = 12;
  else
    return false;
  if (!IsStartCode(bytes, at, 0xBB)) return false;
  const uint64_t end = at + 6 + (uint64_t{bytes.u8(at + 4)} << 8 | bytes.u8(at + 5));
  if (!bytes.fits(at, end - at)) return false;
  for (uint64_t entry = at + 12; entry + 3 <= end && (bytes.u8(entry) & 0x80); entry += 3)
    ids->push_back(bytes.u8(entry));
  return true;
}

void LogMovie(const char* name, const char* what) {
  char line[400];
  std::snprintf(line, sizeof(line), "Movie : %s [%s]\n", what, name ? name : "");
  sys::debugOutput(line);
  TevErrorLogPrintf("%s", line);
}

// Reads of the demuxer, kept inside the entry and inside the step's bounds
// (past them the file ends); an interrupted read ends at once.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* stream = static_cast<MovieStream*>(opaque);
  if (size <= 0) return 0;
  if (stream->interrupted.load(std::memory_order_relaxed)) return AVERROR_EXIT;
  if (stream->position >= stream->range.size || StepPastItsBounds(*stream)) return AVERROR_EOF;
  const uint64_t left = stream->range.size - stream->position;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(size)));
  const int64_t got = sys::fileReadAt(stream->range.file, stream->range.base + stream->position, buffer, want);
  if (got <= 0) return got == 0 ? AVERROR_EOF : AVERROR(EIO);
  stream->position += static_cast<uint64_t>(got);
  stream->bytesRead += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

// Seeks of the demuxer: a position before the start or past the size is
// refused and leaves the position where it was.
int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<MovieStream*>(opaque);
  const auto size = static_cast<int64_t>(stream->range.size);
  int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(stream->position) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
  }
  if (target < 0 || target > size) return -1;
  stream->position = static_cast<uint64_t>(target);
  return target;
}

// FFmpeg's own question between its reads (stream analysis): an interrupted
// reader stops it.
int ReadingInterrupted(void* opaque) { return static_cast<MovieStream*>(opaque)->interrupted.load() ? 1 : 0; }

// Every other input a demuxer would open (the parts a playlist or manifest
// names, over any protocol) is refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

std::atomic<int> g_seekFailure{0};

void SetError(MovieOpenError* out, MovieOpenError error) {
  if (out) *out = error;
}

}  // namespace

MovieDecoder::~MovieDecoder() {
  Ff().sws_freeContext(scaler_);
  Ff().sws_freeContext(fitScaler_);
  Ff().swr_free(&resampler_);
  if (resamplerLayout_) Ff().av_channel_layout_uninit(resamplerLayout_.get());
  Ff().av_packet_free(&packet_);
  Ff().av_frame_free(&frame_);
  while (!videoQueue_.empty()) PopVideo();
  for (AVFrame*& held : untimedPictures_) Ff().av_frame_free(&held);
  Ff().avcodec_free_context(&video_);
  Ff().avcodec_free_context(&audio_);
  Ff().avformat_close_input(&format_);
  if (io_) {
    Ff().av_freep(&io_->buffer);
    Ff().avio_context_free(&io_);
  }
  if (stream_ && stream_->range.file != sys::InvalidFile) sys::fileClose(stream_->range.file);
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenRange(const MovieByteRange& range, const char* name, bool asf,
                                                      MovieOpenError* error) {
  SetError(error, MovieOpenError::Memory);
  // FFmpeg is loaded by the first movie; without it no decoder is made (and
  // the file the decoder would have owned is closed).
  if (!Ffmpeg()) {
    if (range.file != sys::InvalidFile) sys::fileClose(range.file);
    LogMovie(name, "FFmpeg cannot be loaded");
    return nullptr;
  }
  std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
  decoder->stream_ = std::make_unique<MovieStream>();
  decoder->stream_->range = range;
  auto* buffer = static_cast<uint8_t*>(Ff().av_malloc(IoBufferSize));
  if (!buffer) return nullptr;
  decoder->io_ =
      Ff().avio_alloc_context(buffer, IoBufferSize, 0, decoder->stream_.get(), ReadPacket, nullptr, SeekStream);
  if (!decoder->io_) {
    Ff().av_free(buffer);
    return nullptr;
  }
  const MovieOpenError result = decoder->Open(decoder->io_, asf, name);
  SetError(error, result);
  if (result != MovieOpenError::None) return nullptr;
  return decoder;
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenFileLayer(const char* name, MovieOpenError* error) {
  SetError(error, MovieOpenError::NotFound);
  if (!name || !*name) return nullptr;
  TevFileInfo info{};
  const TevFileHandle handle = TevFileCreate(name, &info);
  // Not an error here: the game's image loads try a movie of each name
  // before its pictures, and a load that finds nothing at all says so itself.
  if (handle == TEV_INVALID_FILE_HANDLE) return nullptr;
  return OpenRange({handle, info.offset, info.size}, name, false, error);
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenAsfPath(const char* path, MovieOpenError* error) {
  SetError(error, MovieOpenError::NotFound);
  if (!path || !*path) return nullptr;
  // The path is the game's (backslashes, any letter case): the system
  // layer resolves it, and the ASF reader reads the open file.
  const sys::FileHandle file =
      sys::fileOpen(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, sys::FileFlagSequentialScan);
  if (file == sys::InvalidFile) {
    LogMovie(path, "file not found");
    return nullptr;
  }
  const int64_t size = sys::fileSize(file);
  if (size <= 0) {
    sys::fileClose(file);
    SetError(error, MovieOpenError::NotAMovie);
    LogMovie(path, "not a movie file");
    return nullptr;
  }
  return OpenRange({file, 0, static_cast<uint64_t>(size)}, path, true, error);
}

MovieOpenError MovieDecoder::OpenContainer(AVIOContext* io, bool asf, const char* name, bool shortLook) {
  format_ = Ff().avformat_alloc_context();
  if (!format_) return MovieOpenError::Memory;
  format_->pb = io;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // What the probe finds must be one of the engine's containers, and no
  // demuxer may open anything beside the reader's bytes.
  format_->format_whitelist = Ff().av_strdup(asf ? WindowsMediaFormats : MovieFormats);
  format_->protocol_whitelist = Ff().av_strdup("");
  if (!format_->format_whitelist || !format_->protocol_whitelist) {
    Ff().avformat_free_context(format_);
    format_ = nullptr;
    return MovieOpenError::Memory;
  }
  format_->io_open = RefuseOpen;
  format_->interrupt_callback = {ReadingInterrupted, stream_.get()};
  // A movie that begins with its container's own header needs no probing
  // (which would try every reader FFmpeg has); the rest are probed.
  const char* named = asf ? "asf" : shortLook ? ContainerByHeader(*stream_) : nullptr;
  const AVInputFormat* input = named ? Ff().av_find_input_format(named) : nullptr;
  // Recognising the container is bounded so that a file of noise is given
  // up on soon; a movie is known from its first kilobytes.
  format_->probesize = WideLookBytes;
  format_->max_analyze_duration = WideLookDuration;
  if (Ff().avformat_open_input(&format_, "", input, nullptr) < 0) {
    format_ = nullptr;  // freed by the failed open
    LogMovie(name, "not a movie file");
    return MovieOpenError::NotAMovie;
  }
  if (shortLook) {
    format_->probesize = ShortLookBytes;
    format_->max_analyze_duration = ShortLookDuration;
  }
  if (Ff().avformat_find_stream_info(format_, nullptr) < 0) {
    LogMovie(name, "no stream information");
    return MovieOpenError::NotAMovie;
  }
  return MovieOpenError::None;
}

// An MPEG system stream makes its streams known only as their packets come,
// so a short look may end before it meets one whose packets the multiplexer
// put further on. The system header in the first pack lists them all: every
// stream it lists must have been met, each with what its decoder starts from.
// A file whose first pack carries no system header cannot tell, and a short
// look at it does not suffice.
bool MovieDecoder::ShortLookSufficed() const {
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVCodecParameters* parameters = format_->streams[i]->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
        (parameters->codec_id == AV_CODEC_ID_NONE || parameters->width <= 0 || parameters->height <= 0 ||
         parameters->format < 0))
      return false;
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO &&
        (parameters->codec_id == AV_CODEC_ID_NONE || parameters->sample_rate <= 0 ||
         parameters->ch_layout.nb_channels <= 0 || parameters->format < 0))
      return false;
  }
  // The other containers list their streams in their own headers.
  if (std::strcmp(format_->iformat->name, "mpeg") != 0) return true;
  uint8_t head[SystemHeaderSearchBytes];
  const uint64_t want = std::min<uint64_t>(sizeof(head), stream_->range.size);
  const int64_t got = sys::fileReadAt(stream_->range.file, stream_->range.base, head, static_cast<size_t>(want));
  std::vector<uint8_t> listed;
  if (got <= 0 || !MpegSystemHeaderStreams(head, static_cast<size_t>(got), &listed)) return false;
  auto met = [&](auto matches) {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (matches(*format_->streams[i])) return true;
    return false;
  };
  for (const uint8_t id : listed) {
    bool found = true;
    if (id == MpegAllAudioStreams) {
      found = met([](const AVStream& stream) { return stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO; });
    } else if (id == MpegAllVideoStreams) {
      found = met([](const AVStream& stream) { return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO; });
    } else if (id == MpegPrivateStream1) {
      // Its sub-streams are named by the first byte of their packets.
      found = met([](const AVStream& stream) { return stream.id < 0x100; });
    } else if ((id & 0xE0) == 0xC0 || (id & 0xF0) == 0xE0) {
      found = met([id](const AVStream& stream) { return stream.id == (0x100 | id); });
    }
    if (!found) return false;
  }
  return true;
}

void MovieDecoder::BeginReadStep() {
  stream_->stepBytes = stream_->bytesRead;
  stream_->stepStart = std::chrono::steady_clock::now();
  // A read that an interruption ended left its error with the reader; the
  // next step reads again once the interruption is over.
  if (io_ && io_->error == AVERROR_EXIT && !stream_->interrupted.load()) io_->error = 0;
}

MovieOpenError MovieDecoder::Open(AVIOContext* io, bool asf, const char* name) {
  name_ = name ? name : "";
  Ff().av_log_set_level(AV_LOG_QUIET);
  const bool shortLook = !g_wideLook.load();
  BeginReadStep();
  MovieOpenError result = OpenContainer(io, asf, name, shortLook);
  if (result == MovieOpenError::None && shortLook && !ShortLookSufficed()) {
    // Looked at again from the first byte, as far as the wide window.
    Ff().avformat_close_input(&format_);
    if (Ff().avio_seek(io, 0, SEEK_SET) < 0) {
      LogMovie(name, "not a movie file");
      return MovieOpenError::NotAMovie;
    }
    BeginReadStep();
    result = OpenContainer(io, asf, name, false);
  }
  if (result != MovieOpenError::None) return result;
  videoIndex_ = Ff().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex_ < 0) {
    LogMovie(name, "no video stream");
    return MovieOpenError::NoVideo;
  }
  audioIndex_ = Ff().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);

  auto openCodec = [&](int index, AVCodecContext** out) {
    const AVCodecParameters* parameters = format_->streams[index]->codecpar;
    const AVCodec* codec = Ff().avcodec_find_decoder(parameters->codec_id);
    if (!codec) return false;
    AVCodecContext* context = Ff().avcodec_alloc_context3(codec);
    if (!context) return false;
    *out = context;
    if (Ff().avcodec_parameters_to_context(context, parameters) < 0) return false;
    context->thread_count = 1;
    return Ff().avcodec_open2(context, codec, nullptr) >= 0;
  };
  if (!openCodec(videoIndex_, &video_)) {
    LogMovie(name, "no decoder for the video stream");
    return MovieOpenError::NoVideoDecoder;
  }
  width_ = video_->width;
  height_ = video_->height;
  if (width_ <= 0 || height_ <= 0 || width_ > MovieMaxSide || height_ > MovieMaxSide) {
    LogMovie(name, "picture size refused");
    return MovieOpenError::PictureSize;
  }
  if (audioIndex_ >= 0) {
    const AVCodecParameters* parameters = format_->streams[audioIndex_]->codecpar;
    if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0 ||
        !openCodec(audioIndex_, &audio_)) {
      // The picture plays without its sound.
      LogMovie(name, "audio stream not decodable; playing silently");
      Ff().avcodec_free_context(&audio_);
      audioIndex_ = -1;
    }
  }
  if (audio_) {
    if (!SetUpResampler(audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate)) {
      LogMovie(name, "audio resampler refused; playing silently");
      Ff().avcodec_free_context(&audio_);
      audioIndex_ = -1;
    }
  }
  frame_ = Ff().av_frame_alloc();
  packet_ = Ff().av_packet_alloc();
  if (!frame_ || !packet_) return MovieOpenError::Memory;
  if (format_->duration > 0) durationMs_ = format_->duration / (AV_TIME_BASE / 1000);
  if (std::strcmp(format_->iformat->name, "mpeg") == 0) {
    MeasureMpegDuration();
    // The times of a program stream are those its packets carry; the
    // demuxer's own guesses for the pictures between go wrong after a seek
    // (they stay shifted by a picture or two), so the decoder counts them.
    format_->flags |= AVFMT_FLAG_NOFILLIN;
  }
  restingAtMs_ = 0;
  return MovieOpenError::None;
}

// An MPEG-1 system stream gives a time to the first picture of each packet
// only, so the length estimated from timestamps can fall far short. The
// pictures near the end of the file are read for their times (a packet
// without a presentation time has its decoding time, which runs one fixed
// step behind); the reader goes back to the start afterwards.
void MovieDecoder::MeasureMpegDuration() {
  const int64_t size = static_cast<int64_t>(stream_->range.size);
  const AVStream* video = format_->streams[videoIndex_];
  const AVRational rate = video->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return;
  const int64_t frameStep = Ff().av_rescale_q(1, AVRational{rate.den, rate.num}, video->time_base);
  AVPacket* packet = Ff().av_packet_alloc();
  if (!packet) return;
  int64_t offset = AV_NOPTS_VALUE;
  int64_t first = AV_NOPTS_VALUE;
  int64_t last = AV_NOPTS_VALUE;
  auto restart = [&](int64_t at) {
    BeginReadStep();
    Ff().avformat_flush(format_);
    return Ff().avio_seek(format_->pb, at, SEEK_SET) >= 0;
  };
  if (restart(0)) {
    for (int i = 0; i < 64 && Ff().av_read_frame(format_, packet) >= 0; ++i) {
      const bool found = packet->stream_index == videoIndex_ && packet->pts != AV_NOPTS_VALUE &&
                         packet->dts != AV_NOPTS_VALUE;
      if (found) {
        offset = packet->pts - packet->dts;
        first = packet->pts;
      }
      Ff().av_packet_unref(packet);
      if (found) break;
    }
  }
  if (offset != AV_NOPTS_VALUE && restart(std::max<int64_t>(0, size - (256 << 10)))) {
    while (Ff().av_read_frame(format_, packet) >= 0) {
      if (packet->stream_index == videoIndex_) {
        int64_t time = packet->pts;
        if (time == AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) time = packet->dts + offset;
        if (time != AV_NOPTS_VALUE && (last == AV_NOPTS_VALUE || time > last)) last = time;
      }
      Ff().av_packet_unref(packet);
    }
  }
  Ff().av_packet_free(&packet);
  restart(0);
  if (first == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE || last < first) return;
  durationMs_ = Ff().av_rescale_q(last + frameStep - first, video->time_base, AVRational{1, 1000});
}

// A time stamp of a stream (in its time base) from the movie's start, in
// units of 1 / unitsPerSecond; -1 for none.
int64_t MovieDecoder::StreamTime(int64_t pts, int streamIndex, int unitsPerSecond) const {
  if (pts == AV_NOPTS_VALUE) return -1;
  return Ff().av_rescale_q(pts - MovieStartTicks(streamIndex), format_->streams[streamIndex]->time_base,
                           AVRational{1, unitsPerSecond});
}

// The movie's start in a stream's time base: the earliest stream start, so
// that audio and video share it.
int64_t MovieDecoder::MovieStartTicks(int streamIndex) const {
  const AVStream* stream = format_->streams[streamIndex];
  if (format_->start_time != AV_NOPTS_VALUE)
    return Ff().av_rescale_q(format_->start_time, AVRational{1, AV_TIME_BASE}, stream->time_base);
  return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

// ms from the movie's start in the video stream's time base.
int64_t MovieDecoder::VideoTicksOf(int64_t ms) const {
  return Ff().av_rescale_q(ms, AVRational{1, 1000}, format_->streams[videoIndex_]->time_base) +
         MovieStartTicks(videoIndex_);
}

// How long a picture shows, in the video stream's time base: one frame
// period, and half a period more for each field it repeats.
int64_t MovieDecoder::PictureTicks(const AVFrame* picture) const {
  const AVStream* stream = format_->streams[videoIndex_];
  AVRational rate = video_->framerate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  const int64_t halves = 2 + std::max(0, picture->repeat_pict);
  return Ff().av_rescale_q(halves, AVRational{rate.den, 2 * rate.num}, stream->time_base);
}

// Queues a picture at its time (in the stream's time base) unless a seek
// drops it; true when it was queued.
bool MovieDecoder::QueuePicture(AVFrame* picture, int64_t ticks) {
  const int64_t ms = StreamTime(ticks, videoIndex_, 1000);
  if (firstPictureMs_ < 0) firstPictureMs_ = ms;
  // After a seek the first picture given is the first at or after its time.
  if (dropBeforeMs_ >= 0 && ms < dropBeforeMs_) {
    Ff().av_frame_free(&picture);
    return false;
  }
  videoQueue_.push_back({picture, ms, ms + VideoPeriodMs()});
  return true;
}

// Where the pictures held without a time end when they follow the seek's
// time (in the video stream's time base): no picture with a time came to
// count them back from.
int64_t MovieDecoder::UntimedEndFromSeek() const {
  int64_t ticks = VideoTicksOf(std::max<int64_t>(dropBeforeMs_, 0));
  for (const AVFrame* held : untimedPictures_) ticks += PictureTicks(held);
  return ticks;
}

// Gives the pictures held without a time theirs, counted back from the next
// picture's time (ticks); true when one of them was queued.
bool MovieDecoder::QueueUntimedBefore(int64_t ticks) {
  std::vector<int64_t> times(untimedPictures_.size());
  for (size_t i = times.size(); i-- > 0;) times[i] = ticks -= PictureTicks(untimedPictures_[i]);
  bool queued = false;
  for (size_t i = 0; i < times.size(); ++i) queued |= QueuePicture(untimedPictures_[i], times[i]);
  untimedPictures_.clear();
  return queued;
}

// A picture's time is its time stamp, or, where the container gave it none,
// the end of the picture before. After a seek the pictures before the first
// key picture are dropped (they would be decoded from pictures that are not
// there), and those without a time wait for the first picture that has one,
// their times counted back from it.
MovieDecodeResult MovieDecoder::ReceiveVideo() {
  for (;;) {
    const int result = Ff().avcodec_receive_frame(video_, frame_);
    if (result == AVERROR(EAGAIN)) return MovieDecodeResult::Nothing;
    if (result == AVERROR_EOF) {
      videoDrained_ = true;
      // No picture after them had a time: they follow the seek's time.
      if (untimedPictures_.empty()) return MovieDecodeResult::Nothing;
      return QueueUntimedBefore(UntimedEndFromSeek()) ? MovieDecodeResult::Video : MovieDecodeResult::Nothing;
    }
    if (result < 0) return MovieDecodeResult::Error;
    if (awaitingKeyPicture_ && !frame_->key_frame) {
      Ff().av_frame_unref(frame_);
      continue;
    }
    awaitingKeyPicture_ = false;
    AVFrame* picture = Ff().av_frame_alloc();
    if (!picture) return MovieDecodeResult::Error;
    Ff().av_frame_move_ref(picture, frame_);
    int64_t ticks = picture->best_effort_timestamp;
    if (ticks == AV_NOPTS_VALUE) ticks = nextVideoTicks_;
    if (ticks == AV_NOPTS_VALUE) {
      untimedPictures_.push_back(picture);
      if (untimedPictures_.size() < MaxUntimedPictures) continue;
      // Too many without a time: they follow the seek's time.
      untimedPictures_.pop_back();
      ticks = UntimedEndFromSeek();
    }
    bool queued = QueueUntimedBefore(ticks);
    nextVideoTicks_ = ticks + PictureTicks(picture);
    queued |= QueuePicture(picture, ticks);
    if (queued) return MovieDecodeResult::Video;
  }
}

bool MovieDecoder::SetUpResampler(const AVChannelLayout& layout, int format, int rate) {
  Ff().swr_free(&resampler_);
  if (!resamplerLayout_) resamplerLayout_ = std::make_unique<AVChannelLayout>();
  Ff().av_channel_layout_uninit(resamplerLayout_.get());
  resamplerFormat_ = -1;
  resamplerRate_ = 0;
  resampler_ = MovieResamplerCreate(layout, format, rate);
  if (!resampler_ || Ff().av_channel_layout_copy(resamplerLayout_.get(), &layout) < 0) {
    Ff().swr_free(&resampler_);
    return false;
  }
  resamplerFormat_ = format;
  resamplerRate_ = rate;
  return true;
}

MovieDecodeResult MovieDecoder::ReceiveAudio() {
  for (;;) {
    const int result = Ff().avcodec_receive_frame(audio_, frame_);
    if (result == AVERROR(EAGAIN)) return MovieDecodeResult::Nothing;
    if (result == AVERROR_EOF) {
      audioDrained_ = true;
      return MovieDecodeResult::Nothing;
    }
    if (result < 0) return MovieDecodeResult::Error;
    int64_t at = StreamTime(frame_->best_effort_timestamp, audioIndex_, sys::AudioDeviceRate);
    // A block without a time follows the one before; after a seek, before
    // any block had a time, it cannot be placed.
    if (at < 0) at = nextAudioFrames_;
    if (at < 0) {
      Ff().av_frame_unref(frame_);
      continue;
    }
    const int64_t ms = at * 1000 / sys::AudioDeviceRate;
    const int64_t lengthMs = frame_->sample_rate > 0 ? int64_t{frame_->nb_samples} * 1000 / frame_->sample_rate : 0;
    if (dropBeforeMs_ >= 0 && ms + lengthMs <= dropBeforeMs_) {
      Ff().av_frame_unref(frame_);
      continue;
    }
    // A frame whose samples differ from what the resampler reads gets a
    // resampler of its own kind; one no resampler takes is dropped.
    if (frame_->format != resamplerFormat_ || frame_->sample_rate != resamplerRate_ ||
        Ff().av_channel_layout_compare(&frame_->ch_layout, resamplerLayout_.get()) != 0) {
      if (!SetUpResampler(frame_->ch_layout, frame_->format, frame_->sample_rate)) {
        Ff().av_frame_unref(frame_);
        continue;
      }
    }
    const int capacity = Ff().swr_get_out_samples(resampler_, frame_->nb_samples);
    if (capacity <= 0) {
      Ff().av_frame_unref(frame_);
      continue;
    }
    audioSamples_.resize(static_cast<size_t>(capacity) * 2);
    auto* out = reinterpret_cast<uint8_t*>(audioSamples_.data());
    const int got = Ff().swr_convert(resampler_, &out, capacity, const_cast<const uint8_t**>(frame_->extended_data),
                                frame_->nb_samples);
    Ff().av_frame_unref(frame_);
    if (got < 0) return MovieDecodeResult::Error;
    audioSamples_.resize(static_cast<size_t>(got) * 2);
    if (got == 0) continue;
    audioTimeFrames_ = at;
    nextAudioFrames_ = at + got;
    return MovieDecodeResult::Audio;
  }
}

MovieDecodeResult MovieDecoder::Step() {
  restingAtMs_ = -1;
  if (!heldSound_.empty()) {
    audioSamples_ = std::move(heldSound_.front().samples);
    audioTimeFrames_ = heldSound_.front().timeFrames;
    heldSound_.pop_front();
    return MovieDecodeResult::Audio;
  }
  for (;;) {
    MovieDecodeResult result = ReceiveVideo();
    if (result != MovieDecodeResult::Nothing) return result;
    if (audio_) {
      result = ReceiveAudio();
      if (result != MovieDecodeResult::Nothing) return result;
    }
    if (inputEnded_) {
      if (videoDrained_ && (!audio_ || audioDrained_)) return MovieDecodeResult::End;
      // Both decoders were told of the end; what they still held is out.
      videoDrained_ = true;
      audioDrained_ = true;
      return MovieDecodeResult::End;
    }
    BeginReadStep();
    const int read = Ff().av_read_frame(format_, packet_);
    if (read < 0) {
      // The end of the file (or a read that fails): the decoders give what
      // they still hold.
      inputEnded_ = true;
      Ff().avcodec_send_packet(video_, nullptr);
      if (audio_) Ff().avcodec_send_packet(audio_, nullptr);
      result = ReceiveVideo();
      if (result != MovieDecodeResult::Nothing) return result;
      if (audio_) {
        result = ReceiveAudio();
        if (result != MovieDecodeResult::Nothing) return result;
      }
      continue;
    }
    int sent = 0;
    if (packet_->stream_index == videoIndex_) {
      sent = Ff().avcodec_send_packet(video_, packet_);
    } else if (audio_ && packet_->stream_index == audioIndex_) {
      sent = Ff().avcodec_send_packet(audio_, packet_);
    }
    Ff().av_packet_unref(packet_);
    // A damaged packet is skipped; the decoder goes on with the next.
    (void)sent;
  }
}

int64_t MovieDecoder::VideoTimeMs() const { return videoQueue_.empty() ? 0 : videoQueue_.front().timeMs; }

int64_t MovieDecoder::VideoEndMs() const { return videoQueue_.empty() ? 0 : videoQueue_.front().endMs; }

void MovieDecoder::PopVideo() {
  if (videoQueue_.empty()) return;
  Ff().av_frame_free(&videoQueue_.front().frame);
  videoQueue_.pop_front();
}

int64_t MovieDecoder::LastVideoTimeMs() const { return videoQueue_.empty() ? 0 : videoQueue_.back().timeMs; }

void MovieDecoder::DropLastVideo() {
  if (videoQueue_.empty()) return;
  Ff().av_frame_free(&videoQueue_.back().frame);
  videoQueue_.pop_back();
}

bool MovieDecoder::ConvertVideo(uint32_t* pixels, int32_t pitch) {
  if (!pixels || videoQueue_.empty() || pitch < width_) return false;
  const AVFrame* frame = videoQueue_.front().frame;
  // A picture whose size changed inside the stream is not shown.
  if (!frame->data[0] || frame->width != width_ || frame->height != height_) return false;
  scaler_ = Ff().sws_getCachedContext(scaler_, width_, height_, static_cast<AVPixelFormat>(frame->format), width_,
                                 height_, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
  int strides[4] = {pitch * 4, 0, 0, 0};
  Ff().sws_scale(scaler_, frame->data, frame->linesize, 0, height_, planes, strides);
  return true;
}

bool MovieDecoder::ConvertVideoScaled(uint32_t* pixels, int32_t width, int32_t height) {
  if (!pixels || videoQueue_.empty() || width <= 0 || height <= 0) return false;
  const AVFrame* frame = videoQueue_.front().frame;
  if (!frame->data[0] || frame->width != width_ || frame->height != height_) return false;
  fitScaler_ = Ff().sws_getCachedContext(fitScaler_, width_, height_, static_cast<AVPixelFormat>(frame->format), width,
                                    height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!fitScaler_) return false;
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  Ff().sws_scale(fitScaler_, frame->data, frame->linesize, 0, height_, planes, strides);
  return true;
}

void MovieDecoderInjectSeekFailure(int error) { g_seekFailure.store(error); }

void MovieDecoderUseWideLook(bool on) { g_wideLook.store(on); }

void MovieDecoderSetStepReadBytes(uint64_t bytes) { g_stepReadBytes.store(bytes); }

int64_t MovieDecoder::AudioTimeMs() const { return audioTimeFrames_ * 1000 / sys::AudioDeviceRate; }

int64_t MovieDecoder::VideoPeriodMs() const {
  const AVRational rate = format_->streams[videoIndex_]->avg_frame_rate;
  return rate.num > 0 && rate.den > 0 ? Ff().av_rescale(1000, rate.den, rate.num) : 40;
}

// Asks the demuxer for the place of ms or before; the start can always be
// reached again by reading from the first byte. A step of reading of its own.
bool MovieDecoder::SeekDemuxer(int64_t ms, int* error) {
  BeginReadStep();
  int64_t target = ms * (AV_TIME_BASE / 1000);
  if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
  if (Ff().avformat_seek_file(format_, -1, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  const int result = Ff().av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD);
  if (result >= 0) return true;
  const int64_t rewound = ms == 0 ? Ff().avio_seek(format_->pb, 0, SEEK_SET) : result;
  if (rewound < 0) {
    if (error) *error = ms == 0 ? static_cast<int>(rewound) : result;
    return false;
  }
  Ff().avformat_flush(format_);
  return true;
}

// Forgets everything decoded: the next pictures given are those at or after ms.
void MovieDecoder::ResetDecoding(int64_t ms) {
  while (!videoQueue_.empty()) PopVideo();
  heldSound_.clear();
  Ff().avcodec_flush_buffers(video_);
  if (audio_) {
    Ff().avcodec_flush_buffers(audio_);
    if (resampler_) {
      Ff().swr_close(resampler_);
      Ff().swr_init(resampler_);
    }
  }
  inputEnded_ = false;
  videoDrained_ = false;
  audioDrained_ = false;
  for (AVFrame*& held : untimedPictures_) Ff().av_frame_free(&held);
  untimedPictures_.clear();
  // Where decoding begins now, times are known only from time stamps.
  nextVideoTicks_ = AV_NOPTS_VALUE;
  nextAudioFrames_ = -1;
  awaitingKeyPicture_ = true;
  dropBeforeMs_ = ms;
  firstPictureMs_ = -1;
}

// Decodes from where the demuxer stands until a picture comes out (kept in
// the queue when it is not dropped), holding the sound met on the way for
// the steps after; false when the movie ends or fails first, or when too
// much sound came before any picture (decoding then goes on from there).
bool MovieDecoder::DecodeFirstPicture() {
  std::deque<HeldSound> held;
  for (;;) {
    const MovieDecodeResult result = Step();
    if (result == MovieDecodeResult::Audio) held.push_back({std::move(audioSamples_), audioTimeFrames_});
    if (firstPictureMs_ >= 0 || result == MovieDecodeResult::End || result == MovieDecodeResult::Error ||
        held.size() >= MaxHeldSoundBlocks)
      break;
  }
  heldSound_ = std::move(held);
  return firstPictureMs_ >= 0;
}

bool MovieDecoder::Seek(int64_t ms, int* error) {
  if (const int injected = g_seekFailure.exchange(0)) {
    if (error) *error = injected;
    return false;
  }
  if (ms < 0) ms = 0;
  // Where an open or this same seek left the decoder, it is ready already
  // (what the open read stays buffered for the first frames).
  if (restingAtMs_ == ms && !g_wideLook.load()) return true;
  // A demuxer lands near the time asked for, which may be after the key
  // picture that the pictures at ms are decoded from (pictures carry times
  // only now and then, and an open group of pictures begins with pictures
  // shown before its key picture). The landing is good when the first
  // picture decoded from there is not after the first picture at or after
  // ms; else the demuxer is asked for a place further back, twice as far each
  // time, down to the start of the movie.
  const int64_t period = VideoPeriodMs();
  for (int64_t back = 0;; back = back == 0 ? FirstStepBackMs : back * 2) {
    const int64_t from = std::max<int64_t>(0, ms - back);
    if (!SeekDemuxer(from, error)) {
      if (back == 0 || from == 0) return false;
      continue;
    }
    ResetDecoding(ms);
    // The picture before the first one decoded lies before ms (one
    // millisecond spared for times rounded to milliseconds), so it would not
    // have been given.
    const bool landed = DecodeFirstPicture() && (firstPictureMs_ <= ms || firstPictureMs_ - period < ms - 1);
    if (landed || from == 0) break;
  }
  restingAtMs_ = ms;
  return true;
}

}  // namespace tev
