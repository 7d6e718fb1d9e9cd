// Movie sprites (see movie_sprite.h): creating the movie and its sprite, the
// picture copy of the decode thread, the draw step with the loop restart, the
// volume exports and the release.
#include "media/video/movie_sprite.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/render_list.h"
#include "media/render/render_device.h"
#include "media/sound/sound.h"
#include "media/sprite/sprite.h"
#include "media/video/movie_playback.h"
#include "media/video/video.h"
#include "sys/debug_output.h"
#include "sys/error.h"

namespace tev {
namespace {

// Every movie record alive, for the engine's end.
std::mutex g_liveLock;
// Records are added by MovieRecordCreate only after they are fully built, and removed first thing
// in MovieGraphRelease, so MoviesShutdown only sees records that still have their playback.
std::vector<MovieRecord*> g_live;

// A null sprite gives null, so the exports can pass their sprite here unchecked.
MovieRecord* MovieOf(SpriteRecord* sprite) { return sprite ? sprite->movie : nullptr; }

// The top bit survives every change: a state of 0x80000001 set to MovieStateStopped becomes
// 0x80000002.
void SetState(MovieRecord* record, uint32_t state) { record->state = (record->state & 0x80000000u) | state; }

// The mixer's volume of a sound type and its master volume (full without a mixer).
int32_t MixerTypeVolume(int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return SoundVolumeFull;
  // The mixer lock is held only for the single read.
  sys::LockGuard guard(mixer->lock);
  return mixer->typeVolume[type];
}
int32_t MixerMaster() {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return SoundVolumeFull;
  sys::LockGuard guard(mixer->lock);
  return mixer->master;
}

// Decode thread: the picture goes into the sprite's image at its pitch,
// under frameLock and the sprite's locked flag.
void CopyPicture(MovieRecord* record, MovieDecoder& decoder) {
  std::lock_guard<std::mutex> guard(record->frameLock);
  SpriteRecord* sprite = record->target;
  // The target stays null until TevMSpriteLoad links the sprite, so pictures decoded before that
  // are dropped with ErrorInvalidHandle.
  if (!sprite) {
    sys::setLastError(sys::ErrorInvalidHandle);
    return;
  }
  int32_t pitch = 0;
  int32_t rows = 0;
  uint32_t* pixels = SpriteLockPixels(sprite, &pitch, &rows);
  if (!pixels) return;
  // A picture is copied only when the image is at least the video's size. A 320x240 movie fits the
  // 320x240 image TevMSpriteLoad makes; anything smaller skips the copy but still unlocks.
  if (rows >= decoder.Height() && pitch >= decoder.Width()) decoder.ConvertVideo(pixels, pitch);
  SpriteUnlockPixels(sprite);
}

void ApplyVolume(MovieRecord* record, int32_t volume) {
  // The volume becomes the playback's attenuation through MovieVolumeToAttenuation.
  record->playback->SetAttenuation(MovieVolumeToAttenuation(volume));
}

// Plays the movie on from where it stands: its start when new, where it was
// stopped, its end once it has ended. Only the end of a looping movie takes
// it to the loop start (MovieSpriteDraw). A movie playing goes on as it is.
int32_t Start(MovieRecord* record) {
  MoviePlayback& playback = *record->playback;
  // A pending loop restart counts as playing, so no second Play is started over it.
  if (playback.Playing() || record->loopSeekPending) {
    SetState(record, MovieStatePlaying);
    return 1;
  }
  // What an earlier play reported is not this play's.
  while (playback.TakeEvent() != MovieEventNone) {
  }
  // Where the last play stopped, so a stopped movie resumes rather than rewinds.
  const int64_t from = playback.StoppedAtMs();
  if (!playback.Play(from, record->stopAt)) {
    // One more try from a stopped movie.
    playback.Pause();
    if (!playback.Play(from, record->stopAt)) {
      SetState(record, MovieStateStopped);
      return 0;
    }
  }
  SetState(record, MovieStatePlaying);
  return 1;
}

}  // namespace

MovieRecord* MovieRecordCreate(const char* name) {
  // A null or empty name is refused before any file is opened.
  if (!name || !*name) return nullptr;
  std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenFileLayer(name);
  if (!decoder) return nullptr;
  // The record is placement-constructed in engine memory, so it must end with an explicit
  // destructor call and TevMemoryFree (MovieGraphRelease), never delete.
  void* block = TevMemoryAlloc(sizeof(MovieRecord), 1);
  if (!block) return nullptr;
  auto* record = new (block) MovieRecord{};
  std::snprintf(record->name, sizeof(record->name), "%s", name);
  record->videoWidth = decoder->Width();
  record->videoHeight = decoder->Height();
  record->loopStart = 0;
  // By default the loop spans the whole movie, so a looping play with no loop points set replays
  // all of it.
  record->loopEnd = static_cast<int32_t>(decoder->DurationMs());
  // The decode thread's callback keeps the raw record pointer, so the playback must be stopped
  // before the record is freed.
  record->playback = std::make_unique<MoviePlayback>(
      std::move(decoder), [record](MovieDecoder& from) { CopyPicture(record, from); });
  // With a type volume of 5000 and a master of 8000, the movie starts at 5000 * 8000 / 10000 =
  // 4000.
  ApplyVolume(record, MixerTypeVolume(4) * MixerMaster() / 10000);
  std::lock_guard<std::mutex> guard(g_liveLock);
  g_live.push_back(record);
  return record;
}

int32_t MovieGraphRelease(MovieRecord* record) {
  // A null record counts as already released.
  if (!record) return 1;
  {
    std::lock_guard<std::mutex> guard(g_liveLock);
    // Unlisting comes first, so a concurrent MoviesShutdown snapshot can no longer pick this
    // record up while it is torn down.
    std::erase(g_live, record);
  }
  // This pauses the movie and clears a pending loop restart; Stop then ends the decode thread.
  MoviePlaybackStop(record);
  // The decode thread has ended: nothing copies into the sprite any more.
  if (record->playback) record->playback->Stop();
  record->playback.reset();
  record->~MovieRecord();
  TevMemoryFree(record);
  return 1;
}

void MoviesShutdown() {
  // The list is copied under the lock and walked without it.
  std::vector<MovieRecord*> live;
  {
    std::lock_guard<std::mutex> guard(g_liveLock);
    live = g_live;
  }
  for (MovieRecord* record : live) {
    if (!record->playback) continue;
    record->playback->Shutdown();
    SetState(record, MovieStateStopped);
  }
  // After the sprite movies, the full-window player and the preallocated picture block are
  // released too.
  if (g_system) {
    if (VideoPlayer* player = g_system->video.player.get()) {
      VideoGraphRelease(player);
      g_system->moviePlaying.store(0);
    }
    VideoBlockAheadRelease();
  }
}

int32_t MoviePlaybackStop(MovieRecord* record) {
  if (!record || !record->playback) {
    sys::debugOutput("TevMPegStop lpMC is Nullptr\n");
    return 0;
  }
  // A loop restart still waiting for the decode thread counts as playing.
  if (!record->playback->Playing() && !record->loopSeekPending) return 1;
  record->playback->Pause();
  record->loopSeekPending = 0;
  SetState(record, MovieStateStopped);
  sys::debugOutput("Mpeg Stop\n");
  return 1;
}

int32_t MovieSpriteDraw(void* renderer, SpriteRecord* sprite) {
  // An invisible sprite takes no events and tries no restart, so its end is handled only once it
  // is shown again.
  if (!sprite->visible) return 1;
  MovieRecord* record = sprite->movie;
  // The top bit is masked off so it does not hide the playing state.
  if ((record->state & 0x7FFFFFFFu) == MovieStatePlaying) {
    // While a restart waits, events are left queued for after it.
    if (!record->loopSeekPending) {
      for (MovieEvent event; (event = record->playback->TakeEvent()) != MovieEventNone;) {
        if (event == MovieEventErrorAbort) {
          sys::debugOutput("Movie : decoding stopped on an error; the movie ends\n");
          SetState(record, MovieStateEnded);
          break;
        }
        // Events other than completion and error abort are taken and dropped.
        if (event != MovieEventComplete) continue;
        // The loop flag is read at completion, so TevMSpriteSetLoop during play still decides the
        // outcome.
        if (record->loop) {
          record->loopSeekPending = 1;
        } else {
          SetState(record, MovieStateEnded);
        }
        break;
      }
    }
    // The restart is tried a few times; a busy decode thread is asked again
    // next frame, so the render never waits for it.
    for (int tries = 0; record->loopSeekPending && tries < MovieLoopSeekTries; ++tries) {
      // TryPlay fails when the decode thread is busy, leaving the restart pending.
      if (record->playback->TryPlay(record->loopStart, record->loopEnd)) {
        record->loopSeekPending = 0;
        // A later Start plays up to this loop end.
        record->stopAt = record->loopEnd;
      }
    }
  }
  // Drawing waits for any picture copy in progress.
  std::lock_guard<std::mutex> guard(record->frameLock);
  return SpriteDrawImage(renderer, sprite);
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI SpriteRecord* TevMSpriteLoad(TevRender* renderList, const char* fileName, int32_t priority) {
  RenderDevice* renderer = ActiveRenderer();
  // A missing render list or renderer returns NoSprite(); every later failure returns null.
  if (!renderList || !renderer) return NoSprite();
  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return nullptr;
  MovieRecord* record = MovieRecordCreate(fileName);
  if (!record) {
    SpriteRecordFree(sprite);
    return nullptr;
  }
  const int32_t width = record->videoWidth;
  const int32_t height = record->videoHeight;
  // The image is sized to the video, so CopyPicture's size check passes.
  sprite->image = renderer->ImageCreate(width, height);
  if (!sprite->image) {
    MovieGraphRelease(record);
    SpriteRecordFree(sprite);
    return nullptr;
  }
  SpriteSetName(sprite, fileName);
  sprite->imageWidth = width;
  sprite->imageHeight = height;
  sprite->width = width;
  sprite->height = height;
  sprite->srcRect = {0, 0, width, height};
  sprite->movie = record;
  {
    // The decode thread may already be running, so the target is published under its lock.
    std::lock_guard<std::mutex> guard(record->frameLock);
    record->target = sprite;
  }
  // On failure the movie goes first, ending the decode thread before the image it writes into is
  // freed.
  if (!SpriteInsertNode(renderList, sprite)) {
    sprite->movie = nullptr;
    MovieGraphRelease(record);
    renderer->ImageRelease(sprite->image->slot);
    TevMemoryFree(sprite->image);
    sprite->image = nullptr;
    SpriteRecordFree(sprite);
    return nullptr;
  }
  return sprite;
}

TEVAPI SpriteRecord* TevMSpriteInfoCreate(const char* fileName, int32_t width, int32_t height, int32_t priority) {
  if (fileName) {
    // A given file is opened only to read its size and released at once; the sprite carries no
    // movie, so the movie exports give 0 for it.
    MovieRecord* record = MovieRecordCreate(fileName);
    if (!record) return nullptr;
    width = record->videoWidth;
    height = record->videoHeight;
    MovieGraphRelease(record);
  }
  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return nullptr;
  SpriteSetName(sprite, fileName);
  sprite->imageWidth = width;
  sprite->imageHeight = height;
  sprite->width = width;
  sprite->height = height;
  sprite->srcRect = {0, 0, width, height};
  return sprite;
}

TEVAPI void* TevMSpriteCheck(SpriteRecord* sprite) {
  if (!sprite) return NoSprite();
  // Null for a sprite with no movie.
  return sprite->movie;
}

TEVAPI int32_t TevMSpritePlay(SpriteRecord* sprite, int32_t loop) {
  if (!sprite) return SpriteInvalidHandle();
  MovieRecord* record = MovieOf(sprite);
  if (!record) return 0;
  // The loop flag is stored before Start so the coming end is judged by it.
  record->loop = loop;
  return Start(record);
}

TEVAPI int32_t TevMSpriteStop(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  // The stop result is ignored; a valid sprite always gets 1.
  TevMPegStop(MovieOf(sprite));
  return 1;
}

TEVAPI int32_t TevMPegStop(void* record) { return MoviePlaybackStop(static_cast<MovieRecord*>(record)); }

TEVAPI int32_t TevMSpritePause(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  return 1;
}

TEVAPI int32_t TevMSpriteLock(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  MovieRecord* record = MovieOf(sprite);
  if (!record) return 0;
  record->locked = 1;
  return 1;
}

TEVAPI int32_t TevMSpriteUnlock(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  MovieRecord* record = MovieOf(sprite);
  if (!record) return 0;
  record->locked = 0;
  return 1;
}

TEVAPI int32_t TevMSpriteSetLoop(SpriteRecord* sprite, int32_t loop) {
  if (!sprite) return SpriteInvalidHandle();
  if (MovieRecord* record = MovieOf(sprite)) record->loop = loop;
  return 1;
}

TEVAPI int32_t TevMSpriteSetLoopPoint(SpriteRecord* sprite, int32_t start, int32_t end) {
  if (!sprite) return SpriteInvalidHandle();
  if (MovieRecord* record = MovieOf(sprite)) {
    record->loopStart = start;
    // An end of 0 keeps the current end: (2000, 0) restarts at 2000 ms and still runs to the
    // movie's end.
    if (end != 0) record->loopEnd = end;
  }
  return 1;
}

TEVAPI uint32_t TevMSpriteGetState(SpriteRecord* sprite) {
  if (!sprite) return static_cast<uint32_t>(SpriteInvalidHandle());
  MovieRecord* record = MovieOf(sprite);
  return record ? record->state : 0;
}

TEVAPI uint32_t TevMSpriteIsLoop(SpriteRecord* sprite) {
  if (!sprite) return static_cast<uint32_t>(SpriteInvalidHandle());
  MovieRecord* record = MovieOf(sprite);
  // Only the top state bit is reported.
  return record ? record->state & 0x80000000u : 0;
}

TEVAPI int32_t TevMSpriteSetVolume(SpriteRecord* sprite, int32_t volume) {
  if (!sprite) return SpriteInvalidHandle();
  MovieRecord* record = MovieOf(sprite);
  // Without an audio stream nothing changes and 0 is returned.
  if (!record || !record->playback->HasAudio()) return 0;
  // Volume 50, type 5000 and master 8000 give 50 * 5000 / 100 = 2500, then 2500 * 8000 / 10000 =
  // 2000.
  ApplyVolume(record, volume * MixerTypeVolume(4) / 100 * MixerMaster() / 10000);
  return 1;
}

TEVAPI int32_t TevMSpriteSetVolumeEx(SpriteRecord* sprite, int32_t volume) {
  if (!sprite) return SpriteInvalidHandle();
  MovieRecord* record = MovieOf(sprite);
  if (!record || !record->playback->HasAudio()) return 0;
  // The type volume is left out: volume 50 with master 8000 gives 50 * 8000 * 100 / 10000 = 4000.
  ApplyVolume(record, volume * MixerMaster() * 100 / 10000);
  return 1;
}

}  // extern "C"
