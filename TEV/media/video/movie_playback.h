// A movie's decode thread: it plays a MovieDecoder from a start to an end
// point, hands each picture to a sink at its time and streams the sound into
// a buffer of the sound device. The clock is the sound buffer's play position
// (frames the device has mixed) when the movie has sound and a device is
// open, else the system clock. Sound is placed on that clock by its time
// stamps as the pictures are: silence before sound that starts late and in a
// gap between two blocks, the part of a block that overlaps the one before
// (or lies before the play's start, or past its end point) cut off.
//
// The owner (game thread for a movie sprite, UI and game thread for the
// full-window movie) starts, seeks and stops it through the calls below; the
// thread reports the end, a user abort and an error as queued events. The end
// comes once the last picture has been shown its full time (and the sound
// has played out), and is queued before Playing() turns false. The
// thread never takes a lock of the engine: Stop() joins it while the caller
// holds none of the locks the sink takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/video/movie_decoder.h"

namespace sys {
class AudioBuffer;
}

namespace tev {

enum MovieEvent : int32_t {
  MovieEventNone = 0,
  MovieEventComplete = 1,
  MovieEventUserAbort = 2,
  MovieEventErrorAbort = 3,
};

// The attenuation of a volume 0..10000: -10000 for 0, else
// trunc(2000 x log10(volume / 10000)).
int32_t MovieVolumeToAttenuation(int32_t volume);

class MoviePlayback {
 public:
  // Called on the decode thread with each picture when it is due: the sink
  // converts it (decoder.ConvertVideo) into its own pixels.
  using FrameSink = std::function<void(MovieDecoder& decoder)>;
  // Called on the decode thread after an event was queued (the full-window
  // movie posts a message to the window; may be empty).
  using EventNotify = std::function<void()>;

  MoviePlayback(std::unique_ptr<MovieDecoder> decoder, FrameSink sink, EventNotify notify = {});
  ~MoviePlayback();
  MoviePlayback(const MoviePlayback&) = delete;
  MoviePlayback& operator=(const MoviePlayback&) = delete;

  const MovieDecoder& Decoder() const { return *decoder_; }
  bool HasAudio() const { return decoder_->HasAudio(); }

  // Before the first Play: positions the decoder at ms, so that a seek that
  // cannot be made is known at once; false, with FFmpeg's error code in
  // error, when it fails (or the thread has started).
  bool SeekBeforePlay(int64_t ms, int* error);
  // Starts (or restarts) playing from startMs up to endMs (0: the end of the
  // file). Does not wait for the thread. False when the thread cannot start.
  bool Play(int64_t startMs, int64_t endMs);
  // The same without blocking: false when the thread holds the command lock
  // at this moment (the caller tries again later).
  bool TryPlay(int64_t startMs, int64_t endMs);
  // Stops playing (the thread stays, idle); waits until it has stopped.
  void Pause();
  // Ends the thread and waits for it. Called before the sink's target goes.
  void Stop();
  // Stop, then gives the sound buffer back to the device: called while the
  // device is still open, before the engine closes it. Nothing plays after.
  void Shutdown();
  bool Playing() const { return playing_.load(); }

  // The sound buffer's attenuation (hundredths of a decibel, -10000..0).
  void SetAttenuation(int32_t attenuation);
  int32_t Attenuation() const { return attenuation_.load(); }
  // The time of the last picture shown (ms from the movie's start).
  int64_t PositionMs() const { return positionMs_.load(); }
  // Where the last play stopped (ms from the movie's start): the clock's
  // time when it was paused, its end point when it ended; 0 before any play.
  // Read once Playing() is false.
  int64_t StoppedAtMs() const { return stoppedAtMs_.load(); }
  int64_t DurationMs() const { return decoder_->DurationMs(); }

  // Queues an event as the thread does (the full-window movie's abort).
  void PostEvent(MovieEvent event);
  // Takes the oldest queued event without waiting; MovieEventNone when none.
  MovieEvent TakeEvent();

  // The sound buffer (null without sound or device); tests read its volume.
  sys::AudioBuffer* SoundBuffer() const { return sound_; }
  // Sound frames written ahead of the play position, and the frames the
  // thread has seen played, as of the thread's last look at the device
  // (tests wait for both: the first alone may be older than their last mix).
  // The played count is stored after the ahead count, so an ahead count read
  // after a played count is at least as new.
  uint64_t SoundFramesAhead() const { return soundAhead_.load(); }
  uint64_t SoundFramesPlayed() const { return soundPlayed_.load(); }
  // Whether the play has decoded all it plays (up to its end point or the
  // file's end) and written all its sound into the ring, as of the thread's
  // last look (stored before the two counts above): then no more sound
  // comes ahead of the play position. False from the start of each play.
  bool DecodedToEnd() const { return decodedToEnd_.load(); }

 private:
  void ThreadMain();
  bool Run(std::unique_lock<std::mutex>& lock);
  bool StartCommand(int64_t startMs, int64_t endMs);
  int64_t ClockMs();
  void SoundReset();
  void SoundPoll();
  bool SoundWrite();
  void SoundPlace(int64_t startMs, int64_t endMs);

  std::unique_ptr<MovieDecoder> decoder_;
  FrameSink sink_;
  EventNotify notify_;
  std::thread thread_;

  // Commands: guarded by mutex_; the thread waits on wake_.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool command_ = false;  // a start is waiting
  bool pause_ = false;
  int64_t startMs_ = 0;
  int64_t endMs_ = 0;
  std::atomic<bool> playing_{false};
  std::condition_variable idle_;  // signalled when playing_ falls

  std::mutex eventsMutex_;
  std::deque<MovieEvent> events_;

  std::atomic<int32_t> attenuation_{0};
  std::atomic<int64_t> positionMs_{0};
  std::atomic<int64_t> stoppedAtMs_{0};
  std::atomic<uint64_t> soundAhead_{0};
  std::atomic<uint64_t> soundPlayed_{0};
  std::atomic<bool> decodedToEnd_{false};

  // Made by the constructor, given back by Shutdown() once the thread has
  // ended; in between the decode thread's.
  sys::AudioBuffer* sound_ = nullptr;
  // Decode thread only. Sound frames are counted from the play's start (the
  // clock's base): the frames the device played, and those written into the
  // ring (sound or silence) ahead of them.
  uint32_t soundBytes_ = 0;
  uint64_t playedFrames_ = 0;
  uint64_t writtenFrames_ = 0;
  uint32_t lastCursor_ = 0;
  int64_t clockBaseMs_ = 0;
  uint32_t wallStart_ = 0;
  // Decoded sound waiting for the ring, each block at its frame; placedEnd_
  // is where the last block placed ends (-1: none placed since the start).
  struct PendingSound {
    std::vector<int16_t> samples;  // interleaved stereo
    uint64_t at;                   // the frame of samples[0]
    size_t offset = 0;             // samples written or cut off
  };
  std::deque<PendingSound> pendingSound_;
  int64_t placedEnd_ = -1;
};

}  // namespace tev
