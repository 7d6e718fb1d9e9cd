// Full-window video: a movie played over the whole game window while the
// engine draws no frames of its own. The movie's decode thread converts each
// picture to the game's virtual size; the presenter draws the newest one once
// a frame through the active renderer (faded out after a skip when
// transitions are on; the first one as soon as it is decoded, by the start
// itself), and the per-frame step watches the skip keys and keeps
// the position, so that a window-mode change can rebuild the movie where it
// was.
//
// Threads: TevVideoPlay and VideoUpdate run on the game thread; the movie's
// events, closing and rebuilding on the UI thread. The player lock guards
// the player for all of them; the skip words are atomic. The decode thread
// takes only the presenter's frame lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/memory.h"

namespace tev {

class MoviePlayback;
struct SpriteImage;

// The skip state: skipMode 1 playing, 2 fading out after a skip, 3 skipped;
// fadeStart on the frame clock; fadeTime in ms (1000 whenever a movie opens).
struct VideoSkipState {
  std::atomic<int32_t> skipMode{0};
  std::atomic<uint32_t> fadeStart{0};
  std::atomic<uint32_t> fadeTime{0};
};

// A movie's picture at the virtual size. A dense block: the first picture
// writes all of it at once.
using PictureBlock = std::vector<uint32_t, DenseAllocator<uint32_t>>;

struct VideoPlayer {
  std::mutex lock;  // the player lock (see above)
  std::unique_ptr<MoviePlayback> playback;
  // The newest picture at the virtual size, written by the decode thread
  // under frameLock; frameSerial counts pictures so that the presenter copies
  // each once.
  std::mutex frameLock;
  std::condition_variable frameTaken;  // signalled with each new picture
  PictureBlock frame;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  uint64_t frameSerial = 0;
  // Game thread, under lock: the presenter's image and the serial it holds.
  SpriteImage* image = nullptr;
  uint64_t imageSerial = 0;
  // Positions in 100-ns units: the last non-zero current and stop positions.
  int64_t currentPos = 0;
  int64_t stopPos = 0;
  uint16_t kind = 0;  // 1 MPEG, 2 WMV
  uint16_t skipFlags = 0;
  int32_t abortSent = 0;  // the user abort after a skip goes once
  char path[260] = {};
};

// The engine's video block (in TevSystem).
struct VideoState {
  std::unique_ptr<VideoPlayer> player;
  VideoSkipState skip;
  // What TevVideoSaveState put aside.
  int32_t savedSkipMode = 0;
  uint32_t savedFadeStart = 0;
  uint32_t savedFadeTime = 0;
  // TevSetVideoVolumeType's two bits.
  std::atomic<int32_t> volumeType{0};
  // The first full-window movie's picture block, made ahead in an idle
  // moment of the game thread once the movie libraries are loaded (fresh
  // memory takes a while), taken by that movie's start; given back when the
  // engine ends. Made at most once, and not once a movie has been asked for:
  // blockAheadClosed is set by either.
  std::mutex blockAheadLock;
  PictureBlock blockAhead;  // blockAheadLock
  std::atomic<bool> blockAheadClosed{false};
  VideoState();
  ~VideoState();
};

// Once a frame on the game thread, before its pacing sleep: what the first
// full-window movie needs is made ahead in the frame's idle time (its
// picture block, once the movie libraries are loaded and before any movie
// has played).
void VideoFrameIdle();

// The picture block made ahead goes (the engine ends).
void VideoBlockAheadRelease();

// Once a frame on the game thread while a full-window movie plays: presents
// the newest picture, keeps the positions, watches the skip keys and runs the
// fade-out.
void VideoUpdate(VideoPlayer* player);

// UI thread, around a window or device change while a movie plays: the
// movie is closed (its position and skip state kept) and rebuilt where it was.
void VideoGraphRelease(VideoPlayer* player);
// 1 when the movie plays again, else 0 (the movie is closed).
int32_t VideoRestoreGraph(VideoPlayer* player);
// UI thread (EngineMsgVideoEvent): takes every pending event of the movie;
// its end or a user abort closes it, an error closes and rebuilds it.
void VideoGraphEvents(VideoPlayer* player);

// The movie's volume by the volume type (0..10000).
int32_t VideoVolume();

// Tests: false makes the presenter the plain one, which cannot fade (a skip
// then ends the movie at once), as when no fading presenter can be set up.
void VideoSetFadingPresenter(bool enabled);

}  // namespace tev
