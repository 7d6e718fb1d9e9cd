// Full-window video (see video.h): starting a movie, the presenter, the
// per-frame step with the skip keys and the fade-out, the movie's events,
// closing and rebuilding, and the volume rule.
#include "media/video/video.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "TEV.h"
#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "core/file_access.h"
#include "core/input.h"
#include "core/utility.h"
#include "media/render/render_device.h"
#include "media/sound/sound.h"
#include "media/video/ffmpeg_functions.h"
#include "media/video/movie_playback.h"
#include "sys/clock.h"
#include "sys/cursor.h"
#include "sys/debug_output.h"
#include "sys/thread_queue.h"
#include "sys/window.h"

namespace tev {
namespace {

std::atomic<bool> g_fadingPresenter{true};

VideoSkipState& Skip() { return g_system->video.skip; }

int32_t MixerMaster() {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return SoundVolumeFull;
  sys::LockGuard guard(mixer->lock);
  return mixer->master;
}

int32_t MixerTypeVolume(int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return SoundVolumeFull;
  sys::LockGuard guard(mixer->lock);
  return mixer->typeVolume[type];
}

void LogVideo(const char* text) {
  sys::debugOutput(text);
  TevErrorLogPrintf("%s", text);
}

// Sets the movie's sound from a volume (0..10000) and the master volume.
void ApplyVolume(VideoPlayer* player, int32_t volume) {
  if (player->playback) player->playback->SetAttenuation(MovieVolumeToAttenuation(volume * MixerMaster() / 10000));
}

void PostToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (g_system && g_system->mainWindow) sys::postMessage(g_system->mainWindow, message, wParam, lParam);
}

// After a movie starts, the window checks the device and restores it if it
// was lost. Under the GPU renderer that check needs the GL context, which the
// game thread holds outside its change brackets, so the request goes to the
// game thread as a lost device does: it lends the device to the window for
// the check and takes it back.
void RequestDeviceRestore() {
  if (g_system->direct3dRenderer) {
    const sys::ThreadId game = g_system->gameThread ? g_system->gameThread->thread.id() : sys::currentThreadId();
    if (sys::postThreadMessage(game, EngineMsgDeviceLost, 0, 6)) return;
  }
  PostToWindow(EngineMsgDeviceRestore, 0, 6);
}

// Decode thread: the picture at the virtual size into the presenter's frame.
void TakePicture(VideoPlayer* player, MovieDecoder& decoder) {
  const int32_t width = std::max(1, g_system->params.virtualWidth);
  const int32_t height = std::max(1, g_system->params.virtualHeight);
  std::lock_guard<std::mutex> guard(player->frameLock);
  player->frame.resize(size_t(width) * size_t(height));
  player->frameWidth = width;
  player->frameHeight = height;
  if (decoder.ConvertVideoScaled(player->frame.data(), width, height)) {
    ++player->frameSerial;
    player->frameTaken.notify_all();
  }
}

void ReleaseImage(VideoPlayer* player) {
  if (!player->image) return;
  if (RenderDevice* renderer = ActiveRenderer()) renderer->ImageRelease(player->image->slot);
  TevMemoryFree(player->image);
  player->image = nullptr;
  player->imageSerial = 0;
}

const char* EventName(MovieEvent event) {
  switch (event) {
    case MovieEventComplete: return "EC_COMPLETE: \n";
    case MovieEventUserAbort: return "EC_USERABORT: \n";
    case MovieEventErrorAbort: return "EC_ERRORABORT: \n";
    default: return "EC_UNKNOWN: \n";
  }
}

// The text of the build step that failed to open an MPEG or a Windows Media
// movie, by why the open failed.
const char* MpegStepText(MovieOpenError error) {
  switch (error) {
    case MovieOpenError::Memory: return "Video Mpeg : MemoryAllocate Error \n";
    case MovieOpenError::NotFound: return "Video Mpeg : CreateFile \n";
    case MovieOpenError::NoVideo:
    case MovieOpenError::NoVideoDecoder: return "Video Mpeg : ConnectFilter [0x0002] \n";
    case MovieOpenError::PictureSize: return "Video Mpeg : ConnectFilter [0x0003] \n";
    default: return "Video Mpeg : ConnectFilter [0x0001] \n";
  }
}

const char* WmvStepText(MovieOpenError error) {
  switch (error) {
    case MovieOpenError::Memory: return "Video WMV : MemoryAllocate Error \n";
    case MovieOpenError::NoVideo:
    case MovieOpenError::NoVideoDecoder: return "Video WMV : ConnectFilter source > decoder \n";
    case MovieOpenError::PictureSize: return "Video WMV : ConnectFilter decoder > color converter \n";
    default: return "Video WMV : Load \n";
  }
}

// Opens the player's movie by its kind; null, with the failing step's text
// logged, when it cannot be played.
std::unique_ptr<MovieDecoder> VideoLoad(VideoPlayer* player) {
  MovieOpenError error = MovieOpenError::None;
  if (player->kind == 2) {
    std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenAsfPath(player->path, &error);
    if (!decoder) LogVideo(WmvStepText(error));
    return decoder;
  }
  sys::debugOutput("*TevVideoLoadMpeg\n");
  TevFileInfo info{};
  const TevFileHandle file = TevFileCreate(player->path, &info);
  if (file == TEV_INVALID_FILE_HANDLE) {
    LogVideo(MpegStepText(MovieOpenError::NotFound));
    return nullptr;
  }
  std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenRange({file, info.offset, info.size}, player->path, false,
                                                                  &error);
  if (!decoder) LogVideo(MpegStepText(error));
  return decoder;
}

// Opens the movie of the player's path and kind; 0, or -1 (logged) when it
// cannot be played.
int32_t VideoGraphCreate(VideoPlayer* player) {
  std::unique_ptr<MovieDecoder> decoder = VideoLoad(player);
  if (!decoder) {
    LogVideo("Video : Load \n");
    return -1;
  }
  player->playback = std::make_unique<MoviePlayback>(
      std::move(decoder), [player](MovieDecoder& from) { TakePicture(player, from); },
      [] { PostToWindow(EngineMsgVideoEvent, 0, 0); });
  ApplyVolume(player, VideoVolume());
  Skip().skipMode.store(1);
  Skip().fadeTime.store(1000);
  player->abortSent = 0;
  return 0;
}

// Closes the movie: its decode thread ends, the presenter's image goes, the
// cursor comes back; the movie-playing flag becomes keepPlaying.
void VideoClose(VideoPlayer* player, int32_t keepPlaying) {
  if (player->playback) player->playback->Stop();
  player->playback.reset();
  ReleaseImage(player);
  {
    std::lock_guard<std::mutex> guard(player->frameLock);
    // The picture's block goes with the movie.
    decltype(player->frame)().swap(player->frame);
    player->frameSerial = 0;
  }
  if (!keepPlaying) PostToWindow(EngineMsgShowCursor, 1, 0);
  g_system->moviePlaying.store(keepPlaying);
}

// Draws the newest picture over the game's picture with opacity c / 100 and
// presents it.
void Present(VideoPlayer* player, int32_t c) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || renderer->DrawingStopped()) return;
  {
    std::lock_guard<std::mutex> guard(player->frameLock);
    if (player->frameSerial == 0) return;
    if (player->image &&
        (player->image->width != player->frameWidth || player->image->height != player->frameHeight))
      ReleaseImage(player);
    if (!player->image) player->image = renderer->ImageCreate(player->frameWidth, player->frameHeight);
    if (!player->image) return;
    if (player->imageSerial != player->frameSerial) {
      int32_t pitch = 0;
      if (uint32_t* pixels = renderer->LockPixels(player->image, &pitch)) {
        for (int32_t row = 0; row < player->frameHeight; ++row)
          std::memcpy(pixels + size_t(row) * size_t(pitch), player->frame.data() + size_t(row) * player->frameWidth,
                      size_t(player->frameWidth) * 4);
        renderer->UnlockPixels(player->image);
        player->imageSerial = player->frameSerial;
      }
    }
  }
  renderer->FrameClear(0xFF000000u);
  if (renderer->FrameBegin() < 0) return;
  SpriteDrawParams params{};
  params.image = player->image;
  params.scaleX = 1.0f;
  params.scaleY = 1.0f;
  params.srcRight = player->image->width;
  params.srcBottom = player->image->height;
  const auto alpha = static_cast<uint32_t>(std::clamp(c, 0, 100) * 255 / 100);
  params.color = (alpha << 24) | 0xFFFFFFu;
  params.renderMode = 1;
  renderer->DrawSprite(params);
  renderer->FrameEnd();
  renderer->PresentFrame();
}

// Makes the decode thread's picture block and the presenter's image at the
// size pictures come in (the virtual size) and writes them once, so that the
// first picture only copies into them; done while that picture decodes. The
// block is made outside the frame lock (fresh memory takes a while): the
// decode thread's first picture waits for no more than the swap, and one
// that came first made its own block.
void PrepareImage(VideoPlayer* player) {
  const int32_t width = std::max(1, g_system->params.virtualWidth);
  const int32_t height = std::max(1, g_system->params.virtualHeight);
  const size_t pixels = size_t(width) * size_t(height);
  bool wanted = false;
  {
    std::lock_guard<std::mutex> guard(player->frameLock);
    wanted = player->frameSerial == 0 && player->frame.size() != pixels;
  }
  if (wanted) {
    PictureBlock block;
    {
      VideoState& video = g_system->video;
      std::lock_guard<std::mutex> guard(video.blockAheadLock);
      if (video.blockAhead.size() == pixels) block.swap(video.blockAhead);
    }
    if (block.size() != pixels) PictureBlock(pixels).swap(block);
    std::lock_guard<std::mutex> guard(player->frameLock);
    if (player->frameSerial == 0 && player->frame.size() != pixels) player->frame.swap(block);
  }
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || player->image) return;
  player->image = renderer->ImageCreate(width, height);
  if (!player->image) return;
  int32_t pitch = 0;
  if (uint32_t* pixels = renderer->LockPixels(player->image, &pitch)) {
    for (int32_t row = 0; row < height; ++row) std::fill_n(pixels + size_t(row) * size_t(pitch), width, 0xFF000000u);
    renderer->UnlockPixels(player->image);
  }
}

// Waits, at most one frame period, for the movie's first picture, and shows
// it at once rather than at the next frame's step; the presenter's image is
// made while the picture decodes. The player lock is held.
void PresentFirstPicture(VideoPlayer* player) {
  PrepareImage(player);
  const int32_t frameRate = std::atomic_ref<int32_t>(g_system->params.frameRate).load(std::memory_order_relaxed);
  const auto period = std::chrono::milliseconds(frameRate > 0 ? 1000 / frameRate : 0);
  {
    std::unique_lock<std::mutex> guard(player->frameLock);
    if (!player->frameTaken.wait_for(guard, period, [player] {
          return player->frameSerial > 0 || !player->playback->Playing();
        }) ||
        player->frameSerial == 0)
      return;
  }
  Present(player, 100);
}

}  // namespace

VideoState::VideoState() = default;
VideoState::~VideoState() {
  // Shut-down: the renderer and its images are gone already; only the
  // decode thread is ended here.
  if (player) {
    if (player->playback) player->playback->Stop();
    player->image = nullptr;
  }
}

void VideoSetFadingPresenter(bool enabled) { g_fadingPresenter.store(enabled); }

int32_t VideoVolume() {
  const int32_t music = MixerTypeVolume(3);
  const int32_t movie = MixerTypeVolume(0);
  int32_t volume = music;
  switch (g_system ? g_system->video.volumeType.load() : 0) {
    case 1: volume = movie; break;
    case 2: volume = music * movie / 10000; break;
    case 3: volume = music - movie; break;
    default: break;
  }
  return std::clamp(volume, 0, 10000);
}

void VideoFrameIdle() {
  if (!g_system) return;
  VideoState& video = g_system->video;
  if (video.blockAheadClosed.load(std::memory_order_relaxed) || !FfmpegLoadEnded()) return;
  video.blockAheadClosed.store(true);
  const size_t pixels = size_t(std::max(1, g_system->params.virtualWidth)) *
                        size_t(std::max(1, g_system->params.virtualHeight));
  PictureBlock block;
  try {
    PictureBlock(pixels).swap(block);
  } catch (const std::bad_alloc&) {
    return;  // the movie makes its own when it starts
  }
  std::lock_guard<std::mutex> guard(video.blockAheadLock);
  video.blockAhead.swap(block);
}

void VideoBlockAheadRelease() {
  if (!g_system) return;
  VideoState& video = g_system->video;
  PictureBlock gone;
  std::lock_guard<std::mutex> guard(video.blockAheadLock);
  video.blockAhead.swap(gone);
}

void VideoUpdate(VideoPlayer* player) {
  if (!player || !g_system) return;
  std::lock_guard<std::mutex> guard(player->lock);
  if (!player->playback) return;
  const int64_t current = player->playback->PositionMs() * 10000;
  const int64_t stop = player->playback->DurationMs() * 10000;
  if (current != 0) player->currentPos = current;
  if (stop != 0) player->stopPos = stop;

  VideoSkipState& skip = Skip();
  if (skip.skipMode.load() == 2) {
    const uint32_t t = g_system->frameClock.load() - skip.fadeStart.load();
    const uint32_t fadeTime = skip.fadeTime.load();
    if (t < fadeTime) {
      const int32_t c = 100 - static_cast<int32_t>(static_cast<float>(t) / static_cast<float>(fadeTime) * 100.0f);
      ApplyVolume(player, VideoVolume() * c / 100);
      Present(player, c);
      return;
    }
  } else if (skip.skipMode.load() == 1) {
    Present(player, 100);
    // The window-mode keys are not a skip.
    const uint32_t held = TevInputGetKeyOn() | TevInputGetKeyPush();
    if ((held & (TEV_KEY_ALT | TEV_KEY_RETURN)) == (TEV_KEY_ALT | TEV_KEY_RETURN)) return;
    const uint32_t keys = player->skipFlags ? 0x1800007u : 0x1000001u;
    if (!(TevInputGetKeyPush() & keys)) return;
    if (TevEffectEnableIs() && g_fadingPresenter.load()) {
      skip.fadeStart.store(g_system->frameClock.load());
      skip.skipMode.store(2);
      return;
    }
    skip.skipMode.store(3);
  }
  if (player->abortSent) return;
  player->abortSent = 1;
  TevInputClear();
  player->playback->PostEvent(MovieEventUserAbort);
}

void VideoGraphRelease(VideoPlayer* player) {
  if (!player) return;
  std::lock_guard<std::mutex> guard(player->lock);
  if (player->playback && player->playback->PositionMs() != 0)
    player->currentPos = player->playback->PositionMs() * 10000;
  VideoClose(player, 1);
}

namespace {

// The rebuild, with the player lock held.
int32_t RestoreLocked(VideoPlayer* player) {
  VideoSkipState& skip = Skip();
  // A fade in progress goes on across the rebuild.
  const int32_t mode = skip.skipMode.load();
  const uint32_t start = skip.fadeStart.load();
  const uint32_t time = skip.fadeTime.load();
  const int32_t abortSent = player->abortSent;
  bool created = false;
  for (int attempt = 0; attempt < 11 && !created; ++attempt) {
    if (attempt) sys::sleepMs(100);
    created = VideoGraphCreate(player) == 0;
  }
  if (!created) {
    VideoClose(player, 0);
    return 0;
  }
  skip.skipMode.store(mode);
  skip.fadeStart.store(start);
  skip.fadeTime.store(time);
  player->abortSent = abortSent;
  int64_t from = player->currentPos / 10000;
  if (from != 0) {
    int error = 0;
    if (!player->playback->SeekBeforePlay(from, &error)) {
      // The movie plays from its start.
      char line[80];
      std::snprintf(line, sizeof(line), "Error : SetPositions hr = %08x", static_cast<uint32_t>(error));
      LogVideo(line);
      from = 0;
    }
  }
  if (!player->playback->Play(from, 0)) {
    VideoClose(player, 0);
    return 0;
  }
  g_system->moviePlaying.store(1);
  return 1;
}

}  // namespace

int32_t VideoRestoreGraph(VideoPlayer* player) {
  if (!player || !g_system) return 0;
  std::lock_guard<std::mutex> guard(player->lock);
  return RestoreLocked(player);
}

void VideoGraphEvents(VideoPlayer* player) {
  if (!player) return;
  std::lock_guard<std::mutex> guard(player->lock);
  while (player->playback) {
    const MovieEvent event = player->playback->TakeEvent();
    if (event == MovieEventNone) return;
    sys::debugOutput(EventName(event));
    if (event == MovieEventComplete || event == MovieEventUserAbort) {
      VideoClose(player, 0);
      return;
    }
    if (event == MovieEventErrorAbort) {
      if (player->playback->PositionMs() != 0) player->currentPos = player->playback->PositionMs() * 10000;
      VideoClose(player, 1);
      RestoreLocked(player);
      return;
    }
  }
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevVideoPlay(const char* fileName, int32_t skipFlags) {
  if (!g_system || !fileName) return 0;
  g_system->video.blockAheadClosed.store(true);
  if (!g_system->video.player) g_system->video.player = std::make_unique<VideoPlayer>();
  VideoPlayer* player = g_system->video.player.get();
  g_system->videoPlayer = player;
  std::lock_guard<std::mutex> guard(player->lock);
  // A movie still open is closed first.
  if (player->playback) VideoClose(player, 0);
  player->currentPos = 0;
  player->stopPos = 0;
  player->skipFlags = static_cast<uint16_t>(skipFlags);
  if (g_system->params.movieWmv && MatchFileExtension(fileName, ".wmv")) {
    // Games try ".wmv" before ".mpg": a Windows Media file that is not there
    // is no error.
    char full[260] = {};
    if (!TevFileGetFullPath(full, sizeof(full), fileName)) return 0;
    std::snprintf(player->path, sizeof(player->path), "%s", full);
    player->kind = 2;
  } else if (MatchFileExtension(fileName, ".mpg")) {
    std::snprintf(player->path, sizeof(player->path), "%s", fileName);
    player->kind = 1;
  } else {
    return 0;
  }
  if (VideoGraphCreate(player) != 0) return 0;
  if (!player->playback->Play(0, 0)) {
    VideoClose(player, 0);
    return 0;
  }
  g_system->moviePlaying.store(1);
  PresentFirstPicture(player);
  RequestDeviceRestore();
  // Hidden only when shown: a cursor the game hid stays as it is.
  if (sys::cursorDisplayCount() >= 0) PostToWindow(EngineMsgShowCursor, 0, 0);
  return 1;
}

TEVAPI int32_t TevVideoPreload(void) {
  if (!SearchFoldersHoldExtension({".MPG", ".WMV"})) return 0;
  FfmpegLoadAhead();
  return 1;
}

TEVAPI void TevVideoSaveState(void) {
  if (!g_system) return;
  VideoState& video = g_system->video;
  video.savedSkipMode = video.skip.skipMode.load();
  video.savedFadeStart = video.skip.fadeStart.load();
  video.savedFadeTime = video.skip.fadeTime.load();
}

TEVAPI void TevVideoRestoreState(void) {
  if (!g_system) return;
  VideoState& video = g_system->video;
  video.skip.skipMode.store(video.savedSkipMode);
  video.skip.fadeStart.store(video.savedFadeStart);
  video.skip.fadeTime.store(video.savedFadeTime);
}

TEVAPI int32_t TevSetVideoVolumeType(int32_t type) {
  if (!g_system) return 0;
  const int32_t old = g_system->video.volumeType.exchange(type & 3);
  return (old ^ type) & 3;
}

}  // extern "C"
