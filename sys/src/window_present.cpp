// The pictures presented in windows: each written once into the window's
// surface by the thread that presents it, and shown by the UI thread.
//
// A window gets a Presenter the first time it is prepared or presented to.
// Its mutex guards the window surface's memory: the producing thread writes
// a picture into it under the mutex, the UI thread shows it (SDL reads the
// memory) and makes the surface again (SDL frees the old memory) under the
// mutex. SDL only marks the surface invalid when the window's size changes;
// the old memory stays until the UI thread asks for the surface again, so a
// producer that writes into it just before the UI thread sees the change
// writes into memory that is still there (that picture is not shown; the
// next one is).
//
// The surface keeps the last picture after it is shown: where the window
// system drops what another window covered (X without a compositor, once a
// message box over the game window closes), the UI thread shows the surface
// again (windowPresenterExposed), so no game frame is needed to paint it.
//
// The surface keeps what was written into it between pictures, so the black
// outside the picture's rectangle is painted only when the rectangle or the
// surface is new. A picture of the destination's own size is copied row by
// row; a scaled one goes through SDL's stretchers (as SDL's software
// renderer scales), straight into the surface when the rectangle lies inside
// the client area, else scaled whole into a block of the presenter and
// clipped from there. A window surface whose pixels are not 32-bit words
// with the picture's colour bytes gets a 32-bit staging surface that SDL
// converts from. On Wayland the window surface is the memory of a texture
// that SDL's own renderer on the window shows (display_wayland.h).
//
// A failure to present is logged once for each window and kind: one that
// stays (a window system that gives no surface) would come at every frame.
#include "sys/window_present.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "display_wayland.h"
#include "sys/debug_output.h"
#include "sys/thread.h"
#include "sys/window.h"
#include "thread_internal.h"

namespace sys {
namespace {

// The largest scaled picture kept in memory for a rectangle that reaches
// beyond the client area (pixels): twice an 8K frame.
constexpr int64_t ScaledPixelLimit = int64_t{7680} * 4320 * 2;

// The kinds of failure logged, each once for a window.
enum Failure : unsigned { NoSurface = 1, NoStaging = 2, NotScaled = 4, TooLarge = 8, NotShown = 16 };

// Memory a picture is written into: 32-bit words with the picture's colour
// bytes, rows pitch pixels apart.
struct Target {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t format = SDL_PIXELFORMAT_RGB888;
  bool alpha = false;  // the format has an alpha channel: every pixel is written opaque
};

struct Presenter {
  SDL_Window* sdl = nullptr;  // set once when the presenter is made

  // Guards everything below.
  std::mutex mutex;
  // The window's surface as the UI thread last made it (SDL owns it); any
  // thread writes its pixels under the mutex.
  SDL_Surface* surface = nullptr;
  // Where pictures are written when the window surface has another pixel
  // format; converted into the window surface after each picture.
  SDL_Surface* staging = nullptr;
  bool released = false;  // the window is gone
  bool wanted = false;    // pictures come here: the UI thread keeps a surface
  bool stale = false;     // the window's size changed: the surface is made again before use
  bool pending = false;   // the surface holds a picture not shown yet
  bool shown = false;     // the window shows the surface's picture
  bool failed = false;    // the UI thread could not show; reported by the next presentFrame
  int failDraws = 0;      // showings still to fail on purpose (tests)
  unsigned logged = 0;    // the kinds of Failure logged for the window
  // What is known of the surface outside the picture: all of it black, or
  // black outside framedDestination.
  bool allBlack = false;
  bool framed = false;
  Rect framedDestination{};
  // A picture that came while there was no surface to write into.
  std::vector<uint32_t> held;
  bool holding = false;
  int32_t heldWidth = 0;
  int32_t heldHeight = 0;
  Rect heldDestination{};
  PresentScale heldScale = PresentScale::Nearest;
  // A picture scaled whole for a rectangle beyond the client area.
  std::vector<uint32_t> scaled;
};

std::mutex g_presentersMutex;
std::unordered_map<Window*, std::shared_ptr<Presenter>> g_presenters;  // guarded by g_presentersMutex

std::shared_ptr<Presenter> findPresenter(Window* window, bool create) {
  std::lock_guard lock(g_presentersMutex);
  auto found = g_presenters.find(window);
  if (found != g_presenters.end()) return found->second;
  if (!create) return nullptr;
  auto presenter = std::make_shared<Presenter>();
  presenter->sdl = static_cast<SDL_Window*>(windowNativeHandle(window));
  g_presenters[window] = presenter;
  return presenter;
}

// Logs line for the window unless a failure of its kind was logged for it
// (mutex held).
void logOnce(Presenter& presenter, Failure failure, const std::string& line) {
  if (presenter.logged & failure) return;
  presenter.logged |= failure;
  debugOutput(line);
}

bool onUiThread() { return uiThreadId() != 0 && uiThreadId() == currentThreadId(); }

bool directFormat(const SDL_PixelFormat* format) {
  return format->BytesPerPixel == 4 && format->Rmask == 0x00FF0000u && format->Gmask == 0x0000FF00u &&
         format->Bmask == 0x000000FFu && (format->Amask == 0 || format->Amask == 0xFF000000u);
}

// Where pictures are written: the window surface, or its staging surface.
Target targetOf(const Presenter& presenter) {
  const SDL_Surface* surface = presenter.staging ? presenter.staging : presenter.surface;
  Target target;
  target.pixels = static_cast<uint32_t*>(surface->pixels);
  target.pitch = surface->pitch / 4;
  target.width = surface->w;
  target.height = surface->h;
  target.format = surface->format->format;
  target.alpha = surface->format->Amask != 0;
  return target;
}

// UI thread, mutex held: asks SDL for the window's surface (made again when
// the window's size changed). False when SDL gives none.
bool makeSurface(Presenter& presenter) {
  detail::prepareWindowSurface();
  presenter.stale = false;
  presenter.allBlack = false;
  presenter.framed = false;
  presenter.shown = false;
  {
    const detail::KeepCurrentGlContext keep;
    presenter.surface = presenter.sdl ? SDL_GetWindowSurface(presenter.sdl) : nullptr;
  }
  if (!presenter.surface) {
    logOnce(presenter, NoSurface, std::string("present: the window has no surface: ") + SDL_GetError() + "\n");
    return false;
  }
  const SDL_Surface* surface = presenter.surface;
  if (directFormat(surface->format)) {
    if (presenter.staging) SDL_FreeSurface(presenter.staging);
    presenter.staging = nullptr;
    return true;
  }
  if (presenter.staging && (presenter.staging->w != surface->w || presenter.staging->h != surface->h)) {
    SDL_FreeSurface(presenter.staging);
    presenter.staging = nullptr;
  }
  if (!presenter.staging)
    presenter.staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
  if (!presenter.staging) {
    logOnce(presenter, NoStaging, std::string("present: no staging surface: ") + SDL_GetError() + "\n");
    presenter.surface = nullptr;
    return false;
  }
  return true;
}

bool surfaceReady(const Presenter& presenter) { return presenter.surface && !presenter.stale; }

// UI thread: shows the window surface (SDL_UpdateWindowSurface's result).
int updateWindowSurface(const Presenter& presenter) {
  const detail::KeepCurrentGlContext keep;
  return SDL_UpdateWindowSurface(presenter.sdl);
}

void fillRows(const Target& target, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t value) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, target.width);
  bottom = std::min(bottom, target.height);
  if (left >= right || top >= bottom) return;
  for (int32_t y = top; y < bottom; ++y)
    std::fill_n(target.pixels + size_t(y) * size_t(target.pitch) + left, right - left, value);
}

// Paints the client area outside destination black.
void paintOutside(const Target& target, const Rect& destination) {
  const uint32_t black = target.alpha ? 0xFF000000u : 0;
  const int32_t top = std::clamp(destination.top, 0, target.height);
  const int32_t bottom = std::clamp(destination.bottom, top, target.height);
  fillRows(target, 0, 0, target.width, top, black);
  fillRows(target, 0, bottom, target.width, target.height, black);
  fillRows(target, 0, top, std::min(destination.left, target.width), bottom, black);
  fillRows(target, std::max(destination.right, 0), top, target.width, bottom, black);
}

// Copies a picture of the destination's size to (left, top) of the target,
// clipped to it.
void copyClipped(const Target& target, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                 int32_t left, int32_t top) {
  const int32_t x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int32_t x1 = std::min(left + width, target.width), y1 = std::min(top + height, target.height);
  if (x0 >= x1 || y0 >= y1) return;
  const size_t count = size_t(x1 - x0);
  for (int32_t y = y0; y < y1; ++y) {
    const uint32_t* from = pixels + size_t(y - top) * size_t(pitch) + size_t(x0 - left);
    uint32_t* to = target.pixels + size_t(y) * size_t(target.pitch) + size_t(x0);
    if (target.alpha) {
      for (size_t i = 0; i < count; ++i) to[i] = from[i] | 0xFF000000u;
    } else {
      std::memcpy(to, from, count * 4);
    }
  }
}

// Scales a picture into a target's whole width x height with SDL's
// stretchers; false when SDL refuses (logged for the presenter's window).
bool stretch(Presenter& presenter, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
             uint32_t* out, int32_t outPitch, const SDL_Rect& rect, int32_t outWidth, int32_t outHeight,
             uint32_t format, PresentScale scale) {
  // Both sides in the same format, so SDL copies the words as they are.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels), width, height, 32,
                                                           pitch * 4, format);
  SDL_Surface* destination = SDL_CreateRGBSurfaceWithFormatFrom(out, outWidth, outHeight, 32, outPitch * 4, format);
  bool done = false;
  if (source && destination) {
    SDL_Rect to = rect;
    done = (scale == PresentScale::Linear ? SDL_SoftStretchLinear(source, nullptr, destination, &to)
                                          : SDL_SoftStretch(source, nullptr, destination, &to)) == 0;
    if (!done)
      logOnce(presenter, NotScaled, std::string("present: the picture could not be scaled: ") + SDL_GetError() + "\n");
  }
  if (source) SDL_FreeSurface(source);
  if (destination) SDL_FreeSurface(destination);
  return done;
}

// Writes a picture into the presenter's surface (mutex held, surface ready):
// the picture in destination, black around it. False when it could not be
// written (out of memory, or SDL refused to scale it).
bool writePicture(Presenter& presenter, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                  const Rect& destination, PresentScale scale) {
  const Target target = targetOf(presenter);
  const bool sameOutside = presenter.framed && presenter.framedDestination.left == destination.left &&
                           presenter.framedDestination.top == destination.top &&
                           presenter.framedDestination.right == destination.right &&
                           presenter.framedDestination.bottom == destination.bottom;
  if (!presenter.allBlack && !sameOutside) paintOutside(target, destination);
  presenter.allBlack = false;
  presenter.framed = true;
  presenter.framedDestination = destination;

  const int32_t destinationWidth = destination.right - destination.left;
  const int32_t destinationHeight = destination.bottom - destination.top;
  bool written = true;
  if (destinationWidth <= 0 || destinationHeight <= 0 || destination.right <= 0 || destination.bottom <= 0 ||
      destination.left >= target.width || destination.top >= target.height) {
    // Nothing of the picture is shown.
  } else if (destinationWidth == width && destinationHeight == height) {
    copyClipped(target, pixels, width, height, pitch, destination.left, destination.top);
  } else if (destination.left >= 0 && destination.top >= 0 && destination.right <= target.width &&
             destination.bottom <= target.height) {
    const SDL_Rect rect{destination.left, destination.top, destinationWidth, destinationHeight};
    written = stretch(presenter, pixels, width, height, pitch, target.pixels, target.pitch, rect, target.width,
                      target.height, target.format, scale);
    if (written && target.alpha) {
      for (int32_t y = destination.top; y < destination.bottom; ++y) {
        uint32_t* row = target.pixels + size_t(y) * size_t(target.pitch);
        for (int32_t x = destination.left; x < destination.right; ++x) row[x] |= 0xFF000000u;
      }
    }
  } else {
    // Scaled whole and then clipped, so every pixel keeps the place the whole
    // picture gives it.
    const int64_t count = int64_t{destinationWidth} * destinationHeight;
    if (count > ScaledPixelLimit) {
      logOnce(presenter, TooLarge, "present: the picture's rectangle is too large\n");
      return false;
    }
    try {
      presenter.scaled.resize(size_t(count));
    } catch (const std::bad_alloc&) {
      return false;
    }
    const SDL_Rect whole{0, 0, destinationWidth, destinationHeight};
    written = stretch(presenter, pixels, width, height, pitch, presenter.scaled.data(), destinationWidth, whole,
                      destinationWidth, destinationHeight, target.format, scale);
    if (written)
      copyClipped(target, presenter.scaled.data(), destinationWidth, destinationHeight, destinationWidth,
                  destination.left, destination.top);
  }
  if (written && presenter.staging)
    written = SDL_BlitSurface(presenter.staging, nullptr, presenter.surface, nullptr) == 0;
  return written;
}

// UI thread, mutex held: shows the surface's pending picture (writing a
// held one first). False when nothing was pending.
bool showPending(Presenter& presenter) {
  if (!presenter.pending) return false;
  presenter.pending = false;
  bool shown = surfaceReady(presenter) || makeSurface(presenter);
  if (shown && presenter.holding) {
    presenter.holding = false;
    shown = writePicture(presenter, presenter.held.data(), presenter.heldWidth, presenter.heldHeight,
                         presenter.heldWidth, presenter.heldDestination, presenter.heldScale);
  }
  if (shown && presenter.failDraws > 0) {
    --presenter.failDraws;
    shown = false;
  }
  if (shown && updateWindowSurface(presenter) != 0) {
    logOnce(presenter, NotShown, std::string("present: the picture could not be shown: ") + SDL_GetError() + "\n");
    // Most likely the window's size changed under the surface.
    presenter.stale = true;
    shown = false;
  }
  presenter.shown = shown;
  if (!shown) presenter.failed = true;
  return true;
}

}  // namespace

namespace detail {

void windowPresenterResized(Window* window) {
  std::shared_ptr<Presenter> presenter = findPresenter(window, false);
  if (!presenter) return;
  std::lock_guard lock(presenter->mutex);
  if (presenter->surface) presenter->stale = true;
}

void windowPresenterExposed(Window* window) {
  std::shared_ptr<Presenter> presenter = findPresenter(window, false);
  if (!presenter) return;
  std::lock_guard lock(presenter->mutex);
  // A picture not shown yet goes up as it would have at the next pump.
  if (showPending(*presenter)) return;
  // The surface keeps the last picture shown (or the black of presentBlack):
  // it goes up again over what the window manager left there. A surface
  // made stale by a new size holds nothing of the window's new size; the
  // next picture paints it.
  if (!surfaceReady(*presenter) || !(presenter->shown || presenter->allBlack)) return;
  if (updateWindowSurface(*presenter) != 0) presenter->stale = true;
}

void releaseWindowPresenter(Window* window) {
  std::shared_ptr<Presenter> presenter;
  {
    std::lock_guard lock(g_presentersMutex);
    auto found = g_presenters.find(window);
    if (found == g_presenters.end()) return;
    presenter = std::move(found->second);
    g_presenters.erase(found);
  }
  std::lock_guard lock(presenter->mutex);
  presenter->released = true;
  presenter->surface = nullptr;  // SDL frees it with the window
  if (presenter->staging) SDL_FreeSurface(presenter->staging);
  presenter->staging = nullptr;
  presenter->held = {};
  presenter->scaled = {};
  presenter->pending = presenter->holding = presenter->shown = false;
}

void presentPendingFrames() {
  std::vector<std::pair<Window*, std::shared_ptr<Presenter>>> all;
  {
    std::lock_guard lock(g_presentersMutex);
    all.assign(g_presenters.begin(), g_presenters.end());
  }
  for (auto& [window, presenter] : all) {
    // A picture handed over while its window was being destroyed finds no
    // window here; its presenter goes.
    if (!windowIsAlive(window)) {
      releaseWindowPresenter(window);
      continue;
    }
    std::lock_guard lock(presenter->mutex);
    if (showPending(*presenter)) continue;
    // An idle moment: a surface that is wanted (asked for, or made stale by
    // the window's new size) is made before the next picture needs it.
    if (presenter->wanted && !surfaceReady(*presenter)) makeSurface(*presenter);
  }
}

}  // namespace detail

void presentPrepare(Window* window) {
  if (!onUiThread() || !windowIsAlive(window)) return;
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  std::lock_guard lock(presenter->mutex);
  presenter->wanted = true;
}

PresentStatus presentFrame(Window* window, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                           const Rect& destination, PresentScale scale) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width || !windowIsAlive(window)) return PresentStatus::Refused;
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  std::lock_guard lock(presenter->mutex);
  if (presenter->released) return PresentStatus::Refused;
  presenter->wanted = true;
  // The UI thread makes the surface itself; other threads leave it to the UI
  // thread and hold the picture meanwhile.
  if (!surfaceReady(*presenter) && onUiThread()) makeSurface(*presenter);
  if (surfaceReady(*presenter)) {
    presenter->holding = false;
    if (!writePicture(*presenter, pixels, width, height, pitch, destination, scale)) return PresentStatus::Retry;
  } else {
    try {
      presenter->held.resize(size_t(width) * size_t(height));
    } catch (const std::bad_alloc&) {
      return PresentStatus::Retry;
    }
    for (int32_t row = 0; row < height; ++row)
      std::memcpy(presenter->held.data() + size_t(row) * size_t(width), pixels + size_t(row) * size_t(pitch),
                  size_t(width) * 4);
    presenter->holding = true;
    presenter->heldWidth = width;
    presenter->heldHeight = height;
    presenter->heldDestination = destination;
    presenter->heldScale = scale;
  }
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
  std::lock_guard lock(presenter->mutex);
  presenter->wanted = true;
  presenter->pending = false;
  presenter->holding = false;
  if (!surfaceReady(*presenter) && !makeSurface(*presenter)) return;
  if (presenter->staging) SDL_FillRect(presenter->staging, nullptr, SDL_MapRGB(presenter->staging->format, 0, 0, 0));
  SDL_FillRect(presenter->surface, nullptr, SDL_MapRGB(presenter->surface->format, 0, 0, 0));
  updateWindowSurface(*presenter);
  presenter->allBlack = true;
  presenter->framed = false;
  presenter->shown = false;
}

bool presentPending(Window* window) {
  if (!onUiThread() || !windowIsAlive(window)) return false;
  std::shared_ptr<Presenter> presenter = findPresenter(window, false);
  if (!presenter) return false;
  std::lock_guard lock(presenter->mutex);
  return showPending(*presenter);
}

bool presentReadBack(Window* window, std::vector<uint32_t>* out, int32_t* width, int32_t* height) {
  if (!onUiThread() || !windowIsAlive(window) || !out) return false;
  std::shared_ptr<Presenter> presenter = findPresenter(window, false);
  if (!presenter) return false;
  std::lock_guard lock(presenter->mutex);
  if (!presenter->shown || !surfaceReady(*presenter)) return false;
  const SDL_Surface* surface = presenter->surface;
  out->assign(size_t(surface->w) * size_t(surface->h), 0);
  if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                        SDL_PIXELFORMAT_ARGB8888, out->data(), surface->w * 4) != 0)
    return false;
  if (width) *width = surface->w;
  if (height) *height = surface->h;
  return true;
}

}  // namespace sys
