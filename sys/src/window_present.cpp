// The frame mailboxes of windows and their drawing on the UI thread.
//
// Each window that has been given a picture has a Presenter. Its three pixel
// blocks rotate without copying under the lock: the producer fills its own
// block and swaps it with the ready block; the UI thread swaps the ready block
// with the one it shows. So a producer never waits for an upload, and the UI
// thread never holds the lock while it draws.
#include "sys/window_present.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "sys/debug_output.h"
#include "sys/thread.h"
#include "sys/window.h"
#include "thread_internal.h"

namespace sys {
namespace {

struct Frame {
  std::vector<uint32_t> pixels;  // width x height, rows width apart
  int32_t width = 0;
  int32_t height = 0;
  Rect destination{};
  PresentScale scale = PresentScale::Nearest;
};

struct Presenter {
  // The producer's block: only the thread presenting (one at a time) uses it.
  std::mutex producerMutex;
  Frame producing;

  // Guards ready, pending, failed and failDraws.
  std::mutex mutex;
  Frame ready;
  bool pending = false;  // ready holds a picture not drawn yet
  bool failed = false;   // the UI thread could not draw; reported by the next presentFrame
  int failDraws = 0;     // draws still to fail on purpose (tests)

  // UI thread only.
  Frame showing;
  bool shown = false;  // showing has been drawn at least once
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
};

std::mutex g_presentersMutex;
std::unordered_map<Window*, std::shared_ptr<Presenter>> g_presenters;  // guarded by g_presentersMutex

std::shared_ptr<Presenter> findPresenter(Window* window, bool create) {
  std::lock_guard lock(g_presentersMutex);
  auto found = g_presenters.find(window);
  if (found != g_presenters.end()) return found->second;
  if (!create) return nullptr;
  auto presenter = std::make_shared<Presenter>();
  g_presenters[window] = presenter;
  return presenter;
}

bool onUiThread() { return uiThreadId() != 0 && uiThreadId() == currentThreadId(); }

// SDL's software renderer, which draws onto the window surface: presenting a
// picture made by the processor needs no GPU (the software renderer is what
// the engine falls back to when no GPU renderer can be made) and leaves the
// window free for a GL context.
// The window surface stays in system memory: without this SDL may back it by
// a GL texture, and on Linux it first probes GL with a hidden window and
// context of its own. An explicit setting in the environment is kept.
SDL_Renderer* createRenderer(SDL_Window* window) {
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// Makes the renderer and a texture of the picture's size; false on failure.
bool prepare(Window* window, Presenter& presenter, int32_t width, int32_t height) {
  auto* sdl = static_cast<SDL_Window*>(windowNativeHandle(window));
  if (!sdl) return false;
  if (!presenter.renderer) {
    presenter.renderer = createRenderer(sdl);
    if (!presenter.renderer) {
      debugOutput(std::string("present: no renderer for the window: ") + SDL_GetError() + "\n");
      return false;
    }
  }
  if (presenter.texture && (presenter.textureWidth != width || presenter.textureHeight != height)) {
    SDL_DestroyTexture(presenter.texture);
    presenter.texture = nullptr;
  }
  if (!presenter.texture) {
    presenter.texture =
        SDL_CreateTexture(presenter.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!presenter.texture) {
      debugOutput(std::string("present: no texture for the picture: ") + SDL_GetError() + "\n");
      return false;
    }
    // The picture's alpha is not a blend: the window shows its colours as they are.
    SDL_SetTextureBlendMode(presenter.texture, SDL_BLENDMODE_NONE);
    presenter.textureWidth = width;
    presenter.textureHeight = height;
  }
  return true;
}

// Clears the client area and stretches the shown picture into its rectangle.
bool drawShowing(Presenter& presenter) {
  const Frame& frame = presenter.showing;
  SDL_SetTextureScaleMode(presenter.texture,
                          frame.scale == PresentScale::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetRenderDrawColor(presenter.renderer, 0, 0, 0, 255);
  SDL_RenderClear(presenter.renderer);
  const SDL_Rect destination{frame.destination.left, frame.destination.top,
                             frame.destination.right - frame.destination.left,
                             frame.destination.bottom - frame.destination.top};
  return SDL_RenderCopy(presenter.renderer, presenter.texture, nullptr, &destination) == 0;
}

bool drawPending(Window* window, Presenter& presenter) {
  bool failOnPurpose = false;
  {
    std::lock_guard lock(presenter.mutex);
    if (!presenter.pending) return false;
    std::swap(presenter.showing, presenter.ready);
    presenter.pending = false;
    if (presenter.failDraws > 0) {
      --presenter.failDraws;
      failOnPurpose = true;
    }
  }
  const Frame& frame = presenter.showing;
  bool drawn = !failOnPurpose && prepare(window, presenter, frame.width, frame.height) &&
               SDL_UpdateTexture(presenter.texture, nullptr, frame.pixels.data(), frame.width * 4) == 0 &&
               drawShowing(presenter);
  if (drawn) {
    SDL_RenderPresent(presenter.renderer);
    presenter.shown = true;
  } else {
    std::lock_guard lock(presenter.mutex);
    presenter.failed = true;
  }
  return true;
}

void releaseSdl(Presenter& presenter) {
  if (presenter.texture) SDL_DestroyTexture(presenter.texture);
  if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
  presenter.texture = nullptr;
  presenter.renderer = nullptr;
  presenter.shown = false;
}

}  // namespace

namespace detail {

void releaseWindowPresenter(Window* window) {
  std::shared_ptr<Presenter> presenter;
  {
    std::lock_guard lock(g_presentersMutex);
    auto found = g_presenters.find(window);
    if (found == g_presenters.end()) return;
    presenter = std::move(found->second);
    g_presenters.erase(found);
  }
  releaseSdl(*presenter);
}

void presentPendingFrames() {
  std::vector<std::pair<Window*, std::shared_ptr<Presenter>>> all;
  {
    std::lock_guard lock(g_presentersMutex);
    all.assign(g_presenters.begin(), g_presenters.end());
  }
  for (auto& [window, presenter] : all) {
    // A picture handed over while its window was being destroyed finds no
    // window here; its mailbox goes.
    if (!windowIsAlive(window)) {
      releaseWindowPresenter(window);
      continue;
    }
    drawPending(window, *presenter);
  }
}

}  // namespace detail

PresentStatus presentFrame(Window* window, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                           const Rect& destination, PresentScale scale) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width || !windowIsAlive(window)) return PresentStatus::Refused;
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  std::lock_guard producer(presenter->producerMutex);
  Frame& frame = presenter->producing;
  try {
    frame.pixels.resize(size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    return PresentStatus::Retry;
  }
  for (int32_t row = 0; row < height; ++row)
    std::copy_n(pixels + size_t(row) * size_t(pitch), width, frame.pixels.data() + size_t(row) * size_t(width));
  frame.width = width;
  frame.height = height;
  frame.destination = destination;
  frame.scale = scale;
  std::lock_guard lock(presenter->mutex);
  std::swap(presenter->producing, presenter->ready);
  presenter->pending = true;
  if (presenter->failed) {
    presenter->failed = false;
    return PresentStatus::Retry;
  }
  return PresentStatus::Handed;
}

void presentFailDraws(Window* window, int count) {
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  std::lock_guard lock(presenter->mutex);
  presenter->failDraws = count;
}

void presentBlack(Window* window) {
  if (!onUiThread() || !windowIsAlive(window)) return;
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  {
    std::lock_guard lock(presenter->mutex);
    presenter->pending = false;
  }
  auto* sdl = static_cast<SDL_Window*>(windowNativeHandle(window));
  if (!presenter->renderer) presenter->renderer = createRenderer(sdl);
  if (!presenter->renderer) return;
  SDL_SetRenderDrawColor(presenter->renderer, 0, 0, 0, 255);
  SDL_RenderClear(presenter->renderer);
  SDL_RenderPresent(presenter->renderer);
  presenter->shown = false;
}

bool presentPending(Window* window) {
  if (!onUiThread() || !windowIsAlive(window)) return false;
  std::shared_ptr<Presenter> presenter = findPresenter(window, false);
  return presenter && drawPending(window, *presenter);
}

bool presentReadBack(Window* window, std::vector<uint32_t>* out, int32_t* width, int32_t* height) {
  if (!onUiThread() || !windowIsAlive(window) || !out) return false;
  std::shared_ptr<Presenter> presenter = findPresenter(window, false);
  if (!presenter || !presenter->shown || !drawShowing(*presenter)) return false;
  int outputWidth = 0;
  int outputHeight = 0;
  if (SDL_GetRendererOutputSize(presenter->renderer, &outputWidth, &outputHeight) != 0) return false;
  out->assign(size_t(outputWidth) * size_t(outputHeight), 0);
  if (SDL_RenderReadPixels(presenter->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out->data(), outputWidth * 4) != 0)
    return false;
  if (width) *width = outputWidth;
  if (height) *height = outputHeight;
  return true;
}

}  // namespace sys
