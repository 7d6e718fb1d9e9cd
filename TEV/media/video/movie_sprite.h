// Movie sprites: a sprite whose image is fed by a movie's decode thread. The
// record of the movie, the per-frame step of the sprite's draw and the
// release of the movie.
//
// Threads: the exports, the draw step and the release run on the game thread
// inside RenderLock; the decode thread copies each picture into the sprite's
// image holding frameLock, which the draw step holds too, so a draw never sees
// half a picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "TEV.h"

namespace tev {

class MoviePlayback;

// Movie states; the top bit is carried through every change.
enum MovieState : uint32_t {
  MovieStateNew = 0,
  MovieStatePlaying = 1,
  MovieStateStopped = 2,
  MovieStateEnded = 6,
};

// Loop seeks tried in one frame before the draw gives up until the next.
inline constexpr int MovieLoopSeekTries = 3;

// The movie of a movie sprite. Allocated with TevMemoryAlloc and constructed
// in place; freed by MovieGraphRelease.
struct MovieRecord {
  std::unique_ptr<MoviePlayback> playback;
  // The sprite the pictures go into (null until it exists). Written on the
  // game thread under frameLock; read by the decode thread under it.
  SpriteRecord* target = nullptr;
  std::mutex frameLock;
  int32_t loopStart = 0;  // ms
  int32_t loopEnd = 0;    // ms; the movie's length after opening
  // Where a play stops (ms; 0: the movie's end): the loop end as it was at
  // the last loop restart.
  int32_t stopAt = 0;
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  int32_t locked = 0;  // TevMSpriteLock's flag; nothing else reads it
  int32_t loop = 0;
  uint32_t state = MovieStateNew;
  // A loop restart that found the decode thread busy waits for the next frame.
  int32_t loopSeekPending = 0;
  char name[260] = {};
};

// A movie record for the file (opened through the file layer); null when the
// name is empty or it is no playable movie.
MovieRecord* MovieRecordCreate(const char* name);
// Stops the movie, ends its decode thread, closes its file and frees the
// record; 1.
int32_t MovieGraphRelease(MovieRecord* record);
// The engine's end, before the sound device closes and the renderer goes:
// every movie record still alive (its sprite never released) stops for good
// and gives back its sound buffer; the full-window movie closes.
void MoviesShutdown();
// Stops playing: 1, or 0 without a movie.
int32_t MoviePlaybackStop(MovieRecord* record);
// The draw step of a movie sprite (its sprite's draw calls it): takes the
// movie's events (the end restarts a looping movie, else ends it in state 6),
// then draws the sprite. 1.
int32_t MovieSpriteDraw(void* renderer, SpriteRecord* sprite);

}  // namespace tev
