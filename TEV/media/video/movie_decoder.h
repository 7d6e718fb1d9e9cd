// Movie decoding over FFmpeg: a movie file opened through the engine's file
// layer (so archived movies work) or by full path, its first video stream
// decoded and converted into 32-bit pixels with alpha 255, its first audio
// stream resampled to the sound device's 44.1 kHz 16-bit stereo.
//
// The reader of a file-layer movie keeps every read inside the file or
// archive entry it was opened on and refuses seeks before its start or past
// its size, whatever the demuxer asks for.
//
// Opening reads what the first frame needs: a movie that begins with its
// container's header is read with that container's reader at once (others
// are probed), and its streams are learnt from its first half second (at
// most 512 KiB), which is kept for the first frames; a movie that cannot
// show in that much that it named every stream (an MPEG system stream
// without its system header, or with a stream not met yet) is looked at as
// far as 4 MiB or 10 seconds.
//
// Limits: pictures larger than MovieMaxSide on a side, or empty, are refused
// at open; a file without a video stream is refused. Each step of reading
// (the open, a measure of the length, a seek, the read of one packet) reads
// a bounded amount, in bytes and in time, past what a movie needs for it:
// what lies further (a long run of zeros or junk after the movie, a file
// damaged in its middle) is taken as the end of the file, so a damaged file
// costs a fraction of a second. A stop (InterruptReading) ends a read at
// once.
//
// Confinement: only the containers the engine plays are read (MPEG program
// and elementary streams, ASF), and every byte comes through the engine's
// own reader: FFmpeg is allowed no protocol, so a playlist or manifest in a
// movie file reaches neither the network nor any other file.
//
// Threads: a decoder is used by one thread at a time (its playback thread,
// or the opening thread before that starts).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sys/file.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;
struct AVIOContext;
struct AVChannelLayout;

namespace tev {

inline constexpr int32_t MovieMaxSide = 4096;

// Where the bytes of a movie lie: an open descriptor and the entry inside it
// (base 0 and the file's size for a plain file). The reader never reads
// before base or past base + size.
struct MovieByteRange {
  sys::FileHandle file = sys::InvalidFile;
  uint64_t base = 0;
  uint64_t size = 0;
};

// The reader state behind the decoder's I/O context: the decoding thread's,
// except interrupted, which any thread may set.
struct MovieStream {
  MovieByteRange range;
  uint64_t position = 0;   // relative to the entry
  uint64_t bytesRead = 0;  // every byte handed to the demuxer
  // The step of reading under way: the bytes read and the time when it
  // began.
  uint64_t stepBytes = 0;
  std::chrono::steady_clock::time_point stepStart;
  std::atomic<bool> interrupted{false};
};

// What a decode step gave.
enum class MovieDecodeResult { Video, Audio, Nothing, End, Error };

// Why an open failed, by the step that failed: the file was not found; memory
// ran out; the bytes are no movie container this reader plays; the container
// holds no video stream, or none with a decoder; the picture's size is
// refused.
enum class MovieOpenError { None, NotFound, Memory, NotAMovie, NoVideo, NoVideoDecoder, PictureSize };

class MovieDecoder {
 public:
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // Opens the bytes of range (which the decoder owns and closes from then
  // on); null, logged with the movie's name, when they are no movie this
  // decoder plays, with the reason in error when given.
  // asf: only the ASF reader (Windows Media) is tried, else any movie.
  static std::unique_ptr<MovieDecoder> OpenRange(const MovieByteRange& range, const char* name, bool asf = false,
                                                 MovieOpenError* error = nullptr);
  // Opens name through the file layer; null when it is not found (quietly) or
  // no movie (logged).
  static std::unique_ptr<MovieDecoder> OpenFileLayer(const char* name, MovieOpenError* error = nullptr);
  // Opens a Windows Media file by its full game path with the ASF reader;
  // null on failure.
  static std::unique_ptr<MovieDecoder> OpenAsfPath(const char* path, MovieOpenError* error = nullptr);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool HasAudio() const { return audio_ != nullptr; }
  // The movie's length in milliseconds (0 when the file does not tell).
  int64_t DurationMs() const { return durationMs_; }
  // The bytes read from the movie so far.
  uint64_t BytesRead() const { return stream_->bytesRead; }

  // Reads and decodes until a video frame or a block of audio is ready, the
  // movie has ended (every frame given) or an error stops it. Video: one or
  // more pictures joined the queue of decoded pictures; Audio: the resampled block
  // is in AudioSamples (interleaved stereo) from AudioTimeFrames.
  MovieDecodeResult Step();
  // The queue of decoded pictures, oldest first.
  size_t QueuedVideo() const { return videoQueue_.size(); }
  int64_t VideoTimeMs() const;  // of the oldest queued picture
  // When the oldest queued picture's time ends: its time plus the stream's
  // frame period.
  int64_t VideoEndMs() const;
  // Converts the oldest queued picture into 32-bit pixels (alpha 255) at
  // pitch pixels a row; the destination holds Width() x Height() pixels.
  bool ConvertVideo(uint32_t* pixels, int32_t pitch);
  // The same scaled to width x height (rows width pixels apart).
  bool ConvertVideoScaled(uint32_t* pixels, int32_t width, int32_t height);
  // Drops the oldest queued picture.
  void PopVideo();
  // The newest queued picture's time, and dropping it.
  int64_t LastVideoTimeMs() const;
  void DropLastVideo();
  const std::vector<int16_t>& AudioSamples() const { return audioSamples_; }
  // Where the block's first sample lies on the movie's clock: in frames of
  // the sound device from the movie's start, and in milliseconds.
  int64_t AudioTimeFrames() const { return audioTimeFrames_; }
  int64_t AudioTimeMs() const;

  // Any thread: while on, every read of the movie ends at once, so that a
  // stop is not held up by a read under way (the step reading then ends as
  // at the end of the file or with an error).
  void InterruptReading(bool on) { stream_->interrupted.store(on); }

  // Seeks so that the next frames given start at ms: decoding begins at the
  // key picture at or before ms, and the pictures before ms (and the sound
  // that ends before it) are decoded and dropped, so the first picture given
  // is the first whose time is ms or later. False when the file cannot seek
  // there, with FFmpeg's error code in error when given.
  bool Seek(int64_t ms, int* error = nullptr);

 private:
  MovieDecoder() = default;
  // A step of reading begins: its bounds are counted from here.
  void BeginReadStep();
  MovieOpenError Open(AVIOContext* io, bool asf, const char* name);
  MovieOpenError OpenContainer(AVIOContext* io, bool asf, const char* name, bool shortLook);
  bool ShortLookSufficed() const;
  void MeasureMpegDuration();
  MovieDecodeResult ReceiveVideo();
  MovieDecodeResult ReceiveAudio();
  bool SetUpResampler(const AVChannelLayout& layout, int format, int rate);
  int64_t StreamTime(int64_t pts, int streamIndex, int unitsPerSecond) const;
  int64_t MovieStartTicks(int streamIndex) const;
  int64_t VideoTicksOf(int64_t ms) const;
  int64_t VideoPeriodMs() const;
  int64_t PictureTicks(const AVFrame* picture) const;
  bool QueuePicture(AVFrame* picture, int64_t ticks);
  bool QueueUntimedBefore(int64_t ticks);
  int64_t UntimedEndFromSeek() const;
  bool SeekDemuxer(int64_t ms, int* error);
  void ResetDecoding(int64_t ms);
  bool DecodeFirstPicture();

  std::unique_ptr<MovieStream> stream_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  int videoIndex_ = -1;
  int audioIndex_ = -1;
  AVFrame* frame_ = nullptr;
  struct QueuedFrame {
    AVFrame* frame;
    int64_t timeMs;
    int64_t endMs;
  };
  std::deque<QueuedFrame> videoQueue_;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  SwsContext* fitScaler_ = nullptr;
  SwrContext* resampler_ = nullptr;
  // What the resampler was set up to read: a stream may change its sample
  // format, channels or rate between frames.
  std::unique_ptr<AVChannelLayout> resamplerLayout_;  // made with the resampler
  int resamplerFormat_ = -1;
  int resamplerRate_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t durationMs_ = 0;
  int64_t audioTimeFrames_ = 0;
  // A picture without a time follows the one before (in the video stream's
  // time base; none known at first and after a seek), and a block of sound
  // without one the block before (-1: none known, after a seek).
  int64_t nextVideoTicks_ = INT64_MIN;
  int64_t nextAudioFrames_ = 0;
  // After a seek: pictures wait for the first key picture, and those without
  // a time for the first picture that has one.
  bool awaitingKeyPicture_ = false;
  std::deque<AVFrame*> untimedPictures_;
  int64_t dropBeforeMs_ = -1;  // after a seek: frames before it are dropped
  // The time of the first picture decoded since the last seek (dropped or
  // not); -1 before it.
  int64_t firstPictureMs_ = -1;
  // Where the decoder stands as an open or a seek left it (0 once opened, a
  // seek's target after it), so that the same seek again changes nothing;
  // -1 once a step has run.
  int64_t restingAtMs_ = -1;
  // Sound decoded while a seek looked for its first picture, given by the
  // next steps before anything else.
  struct HeldSound {
    std::vector<int16_t> samples;
    int64_t timeFrames;
  };
  std::deque<HeldSound> heldSound_;
  bool inputEnded_ = false;
  bool videoDrained_ = false;
  bool audioDrained_ = false;
  std::vector<int16_t> audioSamples_;
  std::string name_;
};

// For tests: the next seek of any decoder fails with error (0: none fails).
void MovieDecoderInjectSeekFailure(int error);
// For tests: the bytes a step of reading may take (0: the engine's bound);
// an unbounded read shows that a stop interrupts it.
void MovieDecoderSetStepReadBytes(uint64_t bytes);
// For tests: true makes every open look at its movie as far as the wide
// window, and a seek to the start of a movie not read from yet seek as any
// other: the decode the short look is held against (false: the short look).
void MovieDecoderUseWideLook(bool on);

}  // namespace tev
