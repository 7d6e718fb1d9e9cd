// The decode thread of a movie (see movie_playback.h). Its loop keeps the
// sound buffer filled ahead of the play position, decodes pictures into the
// decoder's queue while sound or pictures run short, and hands the oldest
// picture to the sink once the clock reaches its time.
#include "media/video/movie_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "sys/audio_device.h"
#include "sys/clock.h"
#include "sys/debug_output.h"

namespace tev {
namespace {

constexpr int32_t Rate = sys::AudioDeviceRate;
constexpr uint32_t FrameBytes = 4;  // 16-bit stereo
// One second of sound in the ring, kept at most 500 ms ahead of the cursor.
constexpr uint32_t RingFrames = Rate;
constexpr uint64_t AheadFrames = Rate / 2;
// Pictures decoded ahead of their time; more while the sound runs short, as
// sound and pictures of one moment may lie apart in the file.
constexpr size_t QueueDepth = 4;
constexpr size_t QueueDepthForSound = 64;
// A block that begins within 10 ms of where the one before ended follows it
// without a seam: time stamps are rounded (to the millisecond in ASF) and a
// resampler holds a few samples back, while a real gap or overlap is longer.
constexpr int64_t SoundSlackFrames = Rate / 100;
// How far past a play's end point one stream is decoded at most while the
// other is looked for up to the end point: a file keeps a moment's sound
// within a few seconds of its pictures (an MPEG program stream about a
// second, ASF its preroll), so what is not met by then is not in the file
// (a stream that stops before the end point).
constexpr int64_t EndSearchMs = 10000;

}  // namespace

int32_t MovieVolumeToAttenuation(int32_t volume) {
  if (volume <= 0) return sys::AudioVolumeMin;
  if (volume >= 10000) return 0;
  return static_cast<int32_t>(2000.0 * std::log10(static_cast<double>(volume) / 10000.0));
}

MoviePlayback::MoviePlayback(std::unique_ptr<MovieDecoder> decoder, FrameSink sink, EventNotify notify)
    : decoder_(std::move(decoder)), sink_(std::move(sink)), notify_(std::move(notify)) {
  if (decoder_->HasAudio() && sys::audioDeviceIsOpen()) {
    sys::AudioFormat format;
    soundBytes_ = RingFrames * FrameBytes;
    sound_ = sys::audioBufferCreate(format, soundBytes_, sys::AudioBufferGlobalFocus);
  }
}

MoviePlayback::~MoviePlayback() { Shutdown(); }

bool MoviePlayback::StartCommand(int64_t startMs, int64_t endMs) {
  decoder_->InterruptReading(false);
  startMs_ = std::max<int64_t>(startMs, 0);
  endMs_ = std::max<int64_t>(endMs, 0);
  command_ = true;
  pause_ = false;
  playing_.store(true);
  wake_.notify_all();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { ThreadMain(); });
    } catch (...) {
      playing_.store(false);
      command_ = false;
      return false;
    }
  }
  return true;
}

bool MoviePlayback::SeekBeforePlay(int64_t ms, int* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return false;
  return decoder_->Seek(ms, error);
}

bool MoviePlayback::Play(int64_t startMs, int64_t endMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (quit_) return false;
  return StartCommand(startMs, endMs);
}

bool MoviePlayback::TryPlay(int64_t startMs, int64_t endMs) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || quit_) return false;
  return StartCommand(startMs, endMs);
}

void MoviePlayback::Pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return;
  pause_ = true;
  // A read under way ends at once: a long one would hold the pause.
  decoder_->InterruptReading(true);
  if (command_) {
    // The start was not taken yet: nothing plays.
    command_ = false;
    playing_.store(false);
  }
  wake_.notify_all();
  idle_.wait(lock, [this] { return !playing_.load(); });
}

void MoviePlayback::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    decoder_->InterruptReading(true);
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  playing_.store(false);
  if (sound_) sys::audioBufferStop(sound_);
}

void MoviePlayback::Shutdown() {
  Stop();
  // The thread has ended: only this thread reads sound_ now.
  if (sound_) sys::audioBufferRelease(sound_);
  sound_ = nullptr;
}

void MoviePlayback::SetAttenuation(int32_t attenuation) {
  attenuation = std::clamp(attenuation, sys::AudioVolumeMin, sys::AudioVolumeMax);
  attenuation_.store(attenuation);
  if (sound_) sys::audioBufferSetVolume(sound_, attenuation);
}

void MoviePlayback::PostEvent(MovieEvent event) {
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(event);
  }
  if (notify_) notify_();
}

MovieEvent MoviePlayback::TakeEvent() {
  std::lock_guard<std::mutex> lock(eventsMutex_);
  if (events_.empty()) return MovieEventNone;
  const MovieEvent event = events_.front();
  events_.pop_front();
  return event;
}

void MoviePlayback::ThreadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (!command_) {
      wake_.wait(lock, [this] { return quit_ || command_; });
      continue;
    }
    command_ = false;
    const bool complete = Run(lock);
    // Run returns with the lock held. A new command or a pause interrupted
    // it: no event.
    const bool interrupted = quit_ || command_ || pause_;
    if (sound_) sys::audioBufferStop(sound_);
    // The event is queued before playing_ falls, so an owner that sees the
    // play stopped finds its event already there.
    if (!interrupted) {
      lock.unlock();
      PostEvent(complete ? MovieEventComplete : MovieEventErrorAbort);
      lock.lock();
    }
    if (!command_) {
      playing_.store(false);
      idle_.notify_all();
    }
    pause_ = false;
  }
  playing_.store(false);
  idle_.notify_all();
}

void MoviePlayback::SoundReset() {
  playedFrames_ = 0;
  writtenFrames_ = 0;
  lastCursor_ = 0;
  pendingSound_.clear();
  placedEnd_ = -1;
  if (!sound_) return;
  sys::audioBufferStop(sound_);
  sys::audioBufferSilence(sound_, 0, soundBytes_);
  sys::audioBufferSetPosition(sound_, 0);
  sys::audioBufferSetVolume(sound_, attenuation_.load());
  sys::audioBufferPlay(sound_, true);
}

// Counts the frames the device mixed since the last poll and silences them,
// so that a ring the decoder cannot refill in time plays silence, not old
// sound.
void MoviePlayback::SoundPoll() {
  if (!sound_) return;
  const uint32_t cursor = sys::audioBufferPosition(sound_);
  const uint32_t moved = (cursor + soundBytes_ - lastCursor_) % soundBytes_;
  if (moved == 0) return;
  if (lastCursor_ + moved <= soundBytes_) {
    sys::audioBufferSilence(sound_, lastCursor_, moved);
  } else {
    sys::audioBufferSilence(sound_, lastCursor_, soundBytes_ - lastCursor_);
    sys::audioBufferSilence(sound_, 0, moved - (soundBytes_ - lastCursor_));
  }
  lastCursor_ = cursor;
  playedFrames_ += moved / FrameBytes;
  // Fell behind: what was not written in time is skipped.
  if (writtenFrames_ < playedFrames_) writtenFrames_ = playedFrames_;
}

// Places the decoder's block of sound on the clock of the play from startMs
// (to endMs, 0: the end): by its time stamp, at the end of the block before
// when it begins within the slack of it; the part before the block before
// ends (or before the play's start) and the part past the end point are cut
// off, and a gap before it is left silent.
void MoviePlayback::SoundPlace(int64_t startMs, int64_t endMs) {
  const std::vector<int16_t>& samples = decoder_->AudioSamples();
  const int64_t base = startMs * Rate / 1000;
  int64_t at = decoder_->AudioTimeFrames() - base;
  int64_t frames = static_cast<int64_t>(samples.size() / 2);
  if (placedEnd_ >= 0 && std::abs(at - placedEnd_) <= SoundSlackFrames) at = placedEnd_;
  const int64_t skip = std::max<int64_t>(std::max<int64_t>(placedEnd_, 0) - at, 0);
  if (endMs > 0) frames = std::min(frames, endMs * Rate / 1000 - base - at);
  if (frames <= skip) return;
  PendingSound block;
  block.samples.assign(samples.begin() + skip * 2, samples.begin() + frames * 2);
  block.at = static_cast<uint64_t>(at + skip);
  pendingSound_.push_back(std::move(block));
  placedEnd_ = at + frames;
}

// Writes pending sound, and the silence before it, up to AheadFrames past the
// cursor; sound whose time has passed (the ring fell behind) is dropped. True
// when some went in.
bool MoviePlayback::SoundWrite() {
  if (!sound_) return false;
  bool wrote = false;
  while (!pendingSound_.empty() && writtenFrames_ - playedFrames_ < AheadFrames) {
    PendingSound& block = pendingSound_.front();
    const uint64_t next = block.at + block.offset / 2;
    const uint64_t left = (block.samples.size() - block.offset) / 2;
    if (next < writtenFrames_) {
      block.offset += size_t(std::min(left, writtenFrames_ - next)) * 2;
    } else {
      // Silence up to the block, then the block.
      const bool silence = next > writtenFrames_;
      const uint64_t room = AheadFrames - (writtenFrames_ - playedFrames_);
      uint64_t frames = std::min(silence ? next - writtenFrames_ : left, room);
      while (frames > 0) {
        const auto at = static_cast<uint32_t>(writtenFrames_ % RingFrames);
        const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(frames, RingFrames - at));
        if (silence) {
          sys::audioBufferSilence(sound_, at * FrameBytes, chunk * FrameBytes);
        } else {
          sys::audioBufferWrite(sound_, at * FrameBytes, block.samples.data() + block.offset, chunk * FrameBytes);
          block.offset += size_t{chunk} * 2;
        }
        writtenFrames_ += chunk;
        frames -= chunk;
        wrote = true;
      }
    }
    if (block.offset >= block.samples.size()) pendingSound_.pop_front();
  }
  return wrote;
}

int64_t MoviePlayback::ClockMs() {
  if (sound_) return clockBaseMs_ + static_cast<int64_t>(playedFrames_ * 1000 / Rate);
  return clockBaseMs_ + static_cast<int64_t>(static_cast<uint32_t>(sys::timeMs() - wallStart_));
}

// Plays from startMs_ to endMs_; true at the end, false on an error or when
// interrupted (the caller tells which). Called and returns with lock held;
// runs without it.
bool MoviePlayback::Run(std::unique_lock<std::mutex>& lock) {
  const int64_t start = startMs_;
  // An end point at the movie's length (or past it) plays to the end of the
  // file: the length is only as exact as the file's timestamps. A file that
  // does not tell its length (a broadcast ASF file) keeps its end point.
  const int64_t duration = decoder_->DurationMs();
  const int64_t end = duration > 0 && endMs_ >= duration ? 0 : endMs_;
  decodedToEnd_.store(false);
  lock.unlock();
  bool ok = decoder_->Seek(start);
  if (!ok) sys::debugOutput("Movie : seek failed\n");
  clockBaseMs_ = start;
  wallStart_ = sys::timeMs();
  SoundReset();
  positionMs_.store(start);
  // Nothing more is decoded once ended. Before an end point the pictures
  // lie well ahead of their sound in a file (a second or more): the play
  // decodes on past the first picture at the end point, dropping the
  // pictures, until the sound reaches the end point too, so that the sound
  // of the play's last moments is heard (and on past the first sound at the
  // end point until the pictures reach it, for a file that has its sound
  // ahead). The sound is looked for no longer once the clock has reached
  // the end point (it would come too late); either stream no longer once
  // the other has gone EndSearchMs past it.
  bool ended = false;
  bool picturesEnded = false;
  bool soundEnded = sound_ == nullptr;
  int64_t lastPictureMs = start;
  int64_t lastSoundMs = start;
  bool complete = false;
  // When the play ends: the end of the last picture shown, or the end point
  // once a picture or sound at or past it was met.
  int64_t stopAt = start;
  bool endPointMet = false;
  // The play's first picture is shown as soon as it is decoded, not when the
  // clock reaches its time (a movie's sound often starts a frame or two
  // ahead of its pictures): the window shows the movie at once.
  bool firstPicture = true;
  while (ok) {
    {
      lock.lock();
      const bool stop = quit_ || command_ || pause_;
      lock.unlock();
      if (stop) break;
    }
    bool progressed = false;
    SoundPoll();
    if (SoundWrite()) progressed = true;
    decodedToEnd_.store(ended && pendingSound_.empty());
    soundAhead_.store(writtenFrames_ - playedFrames_);
    soundPlayed_.store(playedFrames_);
    if (decoder_->QueuedVideo() > 0 && (firstPicture || ClockMs() >= decoder_->VideoTimeMs())) {
      firstPicture = false;
      positionMs_.store(decoder_->VideoTimeMs());
      if (!endPointMet) stopAt = std::max(stopAt, decoder_->VideoEndMs());
      sink_(*decoder_);
      decoder_->PopVideo();
      progressed = true;
    }
    // Sound is short while what was placed ends less than AheadFrames past
    // the cursor; pictures are decoded meanwhile, so that sound which starts
    // late does not hold them up.
    const bool soundShort =
        !soundEnded && std::max(placedEnd_, static_cast<int64_t>(writtenFrames_)) <
                           static_cast<int64_t>(playedFrames_ + AheadFrames);
    const bool needPictures = !picturesEnded && decoder_->QueuedVideo() == 0;
    const size_t depth = soundShort ? QueueDepthForSound : QueueDepth;
    if (!ended && (needPictures || soundShort) && decoder_->QueuedVideo() < depth) {
      switch (decoder_->Step()) {
        case MovieDecodeResult::Video:
          // A picture at or past the end point is dropped unseen (a step may
          // give several pictures at once).
          lastPictureMs = std::max(lastPictureMs, decoder_->LastVideoTimeMs());
          while (end > 0 && decoder_->QueuedVideo() > 0 && decoder_->LastVideoTimeMs() >= end) {
            decoder_->DropLastVideo();
            picturesEnded = true;
            endPointMet = true;
          }
          progressed = true;
          break;
        case MovieDecodeResult::Audio:
          lastSoundMs = std::max(lastSoundMs, decoder_->AudioTimeMs());
          if (end > 0 && decoder_->AudioTimeMs() >= end) {
            soundEnded = true;
            endPointMet = true;
          } else if (sound_) {
            SoundPlace(start, end);
            const int64_t blockEnd =
                decoder_->AudioTimeFrames() + static_cast<int64_t>(decoder_->AudioSamples().size() / 2);
            if (end > 0 && blockEnd >= end * Rate / 1000) soundEnded = true;
          }
          progressed = true;
          break;
        case MovieDecodeResult::End: ended = true; break;
        case MovieDecodeResult::Error: ok = false; break;
        case MovieDecodeResult::Nothing: break;
      }
      if (picturesEnded && !soundEnded && (ClockMs() >= end || lastPictureMs >= end + EndSearchMs))
        soundEnded = true;
      if (end > 0 && !picturesEnded && lastSoundMs >= end + EndSearchMs) picturesEnded = true;
      if (picturesEnded && soundEnded) ended = true;
    }
    if (endPointMet) stopAt = end;
    // Ended: every picture was shown its full time and the sound played out.
    if (ended && decoder_->QueuedVideo() == 0 && pendingSound_.empty() &&
        (!sound_ || writtenFrames_ <= playedFrames_) && ClockMs() >= stopAt) {
      complete = true;
      break;
    }
    if (!progressed) {
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return quit_ || command_ || pause_; });
      lock.unlock();
    }
  }
  stoppedAtMs_.store(complete ? stopAt : std::max(start, ClockMs()));
  lock.lock();
  return complete;
}

}  // namespace tev
