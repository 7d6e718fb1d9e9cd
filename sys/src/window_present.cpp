// The frame mailboxes of windows and their drawing on the UI thread.
//
// Each window has a Presenter, made with the window. Its SDL renderer and
// three streaming textures of the client area's size are made by the UI
// thread in the idle moments of its message loop right after (one each time
// it pumps, so calls sent to it wait for one at most): in the engine that is
// while the game thread draws its first frame, so the first picture finds
// them ready and their memory already touched. The picture is copied once,
// by the thread that presents it, straight into the memory of a locked
// streaming texture; the UI thread unlocks that texture and draws it, with no
// upload of its own.
//
// Three blocks rotate without copying under the lock: the producer fills its
// own block and swaps it with the ready block; the UI thread swaps the ready
// block with the one it shows. So a producer never waits for a draw, and the
// UI thread never holds the lock while it draws. Every texture block but the
// one shown stays locked (its pixels writable by the producer); only the UI
// thread makes, locks, unlocks and destroys textures.
//
// A picture of another size than the textures goes through a plain block of
// memory the producer allocates; the UI thread then makes textures of the
// new size, copies that one picture in, and hands spare textures to the
// producer for the pictures that follow.
#include "sys/window_present.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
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

// Pixel memory for one picture: the locked memory of a streaming texture, or
// a plain allocation when no texture of the picture's size was at hand.
struct Block {
  SDL_Texture* texture = nullptr;    // made, locked, unlocked and destroyed by the UI thread only
  std::unique_ptr<uint32_t[]> heap;  // the plain allocation (no texture)
  uint32_t* pixels = nullptr;        // the texture's locked memory or heap
  int32_t pitch = 0;                 // pixels from one row to the next
  int32_t width = 0;
  int32_t height = 0;
  bool locked = false;  // the texture is locked: pixels may be written, it may not be drawn
};

struct Frame {
  std::unique_ptr<Block> block;  // the picture, width x height at the block's top left
  int32_t width = 0;
  int32_t height = 0;
  Rect destination{};
  PresentScale scale = PresentScale::Nearest;
};

// How many texture blocks a size needs: one shown, one ready, one filling.
constexpr size_t TexturesPerSize = 3;

struct Presenter {
  // The producer's block: only the thread presenting (one at a time) uses
  // it. The UI thread takes this lock only to release the presenter.
  std::mutex producerMutex;
  Frame producing;

  // Guards ready, pending, failed, failDraws, spares and retired.
  std::mutex mutex;
  Frame ready;
  bool pending = false;  // ready holds a picture not drawn yet
  bool failed = false;   // the UI thread could not draw; reported by the next presentFrame
  int failDraws = 0;     // draws still to fail on purpose (tests)
  std::vector<std::unique_ptr<Block>> spares;   // locked textures of the current size, for the producer
  std::vector<std::unique_ptr<Block>> retired;  // textures the producer gave up, for the UI thread to destroy

  // UI thread only.
  Frame showing;
  bool shown = false;  // showing has been drawn at least once
  SDL_Renderer* renderer = nullptr;
  Uint32 textureFormat = SDL_PIXELFORMAT_ARGB8888;
  int32_t textureWidth = 0;  // the size of the textures made now
  int32_t textureHeight = 0;
  size_t texturesMade = 0;         // live textures of that size
  bool preparationFailed = false;  // no more attempts in idle moments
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

bool fits(const Block* block, int32_t width, int32_t height) {
  return block && block->width == width && block->height == height;
}

// Copies rows of width pixels from pitch apart to the block's rows.
void copyInto(Block& block, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch) {
  if (block.pitch == width && pitch == width) {
    std::memcpy(block.pixels, pixels, size_t(width) * size_t(height) * 4);
    return;
  }
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(block.pixels + size_t(row) * size_t(block.pitch), pixels + size_t(row) * size_t(pitch),
                size_t(width) * 4);
}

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

// Makes the presenter's renderer when it has none; false on failure.
bool prepareRenderer(Window* window, Presenter& presenter) {
  if (presenter.renderer) return true;
  auto* sdl = static_cast<SDL_Window*>(windowNativeHandle(window));
  if (!sdl) return false;
  presenter.renderer = createRenderer(sdl);
  if (!presenter.renderer) {
    debugOutput(std::string("present: no renderer for the window: ") + SDL_GetError() + "\n");
    return false;
  }
  // Textures in the window surface's own format are drawn by a plain copy
  // (SDL converts between formats pixel by pixel). The picture's words are
  // 0xAARRGGBB, so only the formats with those colour bytes qualify; the
  // alpha byte is not shown either way.
  const SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  const bool plainColours = surface && surface->format->format == Uint32{SDL_PIXELFORMAT_RGB888};
  presenter.textureFormat = plainColours ? Uint32{SDL_PIXELFORMAT_RGB888} : Uint32{SDL_PIXELFORMAT_ARGB8888};
  return true;
}

// UI thread: locks a texture block, so the producer may write it.
bool lockBlock(Block& block) {
  if (block.locked) return true;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(block.texture, nullptr, &pixels, &pitch) != 0) return false;
  block.pixels = static_cast<uint32_t*>(pixels);
  block.pitch = pitch / 4;
  block.locked = true;
  return true;
}

// UI thread: unlocks a texture block, so it may be drawn.
void unlockBlock(Block& block) {
  if (!block.locked) return;
  SDL_UnlockTexture(block.texture);
  block.locked = false;
}

// UI thread: a new locked texture block of the current size, or null.
std::unique_ptr<Block> makeTextureBlock(Presenter& presenter) {
  if (!presenter.renderer) return nullptr;
  SDL_Texture* texture = SDL_CreateTexture(presenter.renderer, presenter.textureFormat, SDL_TEXTUREACCESS_STREAMING,
                                           presenter.textureWidth, presenter.textureHeight);
  if (!texture) {
    debugOutput(std::string("present: no texture for the picture: ") + SDL_GetError() + "\n");
    return nullptr;
  }
  // The picture's alpha is not a blend: the window shows its colours as they are.
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  auto block = std::make_unique<Block>();
  block->texture = texture;
  block->width = presenter.textureWidth;
  block->height = presenter.textureHeight;
  if (!lockBlock(*block)) {
    SDL_DestroyTexture(texture);
    return nullptr;
  }
  ++presenter.texturesMade;
  return block;
}

// UI thread: destroys a block's texture (a plain block needs nothing).
void destroyBlock(Presenter& presenter, std::unique_ptr<Block> block) {
  if (!block || !block->texture) return;
  if (fits(block.get(), presenter.textureWidth, presenter.textureHeight) && presenter.texturesMade > 0)
    --presenter.texturesMade;
  SDL_DestroyTexture(block->texture);
}

// UI thread: textures are made at width x height from now on; spares of
// another size go.
void setTextureSize(Presenter& presenter, int32_t width, int32_t height) {
  if (presenter.textureWidth == width && presenter.textureHeight == height) return;
  presenter.textureWidth = width;
  presenter.textureHeight = height;
  presenter.texturesMade = 0;
  presenter.preparationFailed = false;
  std::vector<std::unique_ptr<Block>> stale;
  {
    std::lock_guard lock(presenter.mutex);
    stale.swap(presenter.spares);
  }
  for (auto& block : stale) destroyBlock(presenter, std::move(block));
}

// UI thread, in an idle moment: makes the next thing the presenter lacks (the
// renderer, else a texture of the current size for the producer). False when
// it lacks nothing.
bool prepareStep(Window* window, Presenter& presenter) {
  if (presenter.preparationFailed) return false;
  if (!presenter.renderer) {
    presenter.preparationFailed = !prepareRenderer(window, presenter);
    return true;
  }
  if (presenter.textureWidth <= 0 || presenter.texturesMade >= TexturesPerSize) return false;
  std::unique_ptr<Block> block = makeTextureBlock(presenter);
  if (!block) {
    presenter.preparationFailed = true;
    return true;
  }
  std::lock_guard lock(presenter.mutex);
  presenter.spares.push_back(std::move(block));
  return true;
}

// UI thread: makes the shown frame's block a texture of the picture's size
// ready to draw: a texture block is unlocked; a plain block (a picture of a
// new size) is copied into a texture of that size. False on failure.
bool prepareShowing(Window* window, Presenter& presenter) {
  Frame& frame = presenter.showing;
  if (!frame.block || !prepareRenderer(window, presenter)) return false;
  if (frame.block->texture) {
    unlockBlock(*frame.block);
    return true;
  }
  setTextureSize(presenter, frame.width, frame.height);
  std::unique_ptr<Block> texture;
  {
    std::lock_guard lock(presenter.mutex);
    if (!presenter.spares.empty()) {
      texture = std::move(presenter.spares.back());
      presenter.spares.pop_back();
    }
  }
  if (!texture) texture = makeTextureBlock(presenter);
  if (!texture) return false;
  copyInto(*texture, frame.block->pixels, frame.width, frame.height, frame.block->pitch);
  unlockBlock(*texture);
  // The plain block goes; the producer gets textures for the next pictures
  // in the idle moments that follow.
  frame.block = std::move(texture);
  return true;
}

// UI thread: the client area's parts outside the picture's rectangle, at
// most four; none when the picture covers it all.
int bordersOf(SDL_Renderer* renderer, const SDL_Rect& picture, SDL_Rect borders[4]) {
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return -1;
  const SDL_Rect client{0, 0, width, height};
  SDL_Rect inside;
  if (!SDL_IntersectRect(&picture, &client, &inside)) {
    borders[0] = client;
    return 1;
  }
  int count = 0;
  auto add = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) borders[count++] = {x, y, w, h};
  };
  add(0, 0, width, inside.y);                                                 // above
  add(0, inside.y + inside.h, width, height - inside.y - inside.h);           // below
  add(0, inside.y, inside.x, inside.h);                                       // left
  add(inside.x + inside.w, inside.y, width - inside.x - inside.w, inside.h);  // right
  return count;
}

// Paints the client area outside the picture's rectangle black and stretches
// the shown picture into it.
bool drawShowing(Presenter& presenter) {
  const Frame& frame = presenter.showing;
  SDL_SetTextureScaleMode(frame.block->texture,
                          frame.scale == PresentScale::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  const SDL_Rect destination{frame.destination.left, frame.destination.top,
                             frame.destination.right - frame.destination.left,
                             frame.destination.bottom - frame.destination.top};
  SDL_Rect borders[4];
  const int count = bordersOf(presenter.renderer, destination, borders);
  SDL_SetRenderDrawColor(presenter.renderer, 0, 0, 0, 255);
  if (count < 0) {
    SDL_RenderClear(presenter.renderer);
  } else if (count > 0) {
    SDL_RenderFillRects(presenter.renderer, borders, count);
  }
  const SDL_Rect source{0, 0, frame.width, frame.height};
  return SDL_RenderCopy(presenter.renderer, frame.block->texture, &source, &destination) == 0;
}

// UI thread: the shown block about to go back to the producer. A texture of
// the current size is locked for it; any other texture is destroyed.
void giveBackShowing(Presenter& presenter) {
  Block* block = presenter.showing.block.get();
  if (!block || !block->texture) return;
  if (!fits(block, presenter.textureWidth, presenter.textureHeight) || !lockBlock(*block))
    destroyBlock(presenter, std::move(presenter.showing.block));
}

bool drawPending(Window* window, Presenter& presenter) {
  bool failOnPurpose = false;
  std::vector<std::unique_ptr<Block>> retired;
  {
    std::lock_guard lock(presenter.mutex);
    if (!presenter.pending) return false;
    giveBackShowing(presenter);
    std::swap(presenter.showing, presenter.ready);
    presenter.pending = false;
    retired.swap(presenter.retired);
    if (presenter.failDraws > 0) {
      --presenter.failDraws;
      failOnPurpose = true;
    }
  }
  for (auto& block : retired) destroyBlock(presenter, std::move(block));
  bool drawn = !failOnPurpose && prepareShowing(window, presenter) && drawShowing(presenter);
  if (drawn) {
    SDL_RenderPresent(presenter.renderer);
    presenter.shown = true;
  } else {
    presenter.shown = false;
    std::lock_guard lock(presenter.mutex);
    presenter.failed = true;
  }
  return true;
}

// UI thread: destroys every texture and the renderer. The producer's block
// is taken under its lock, so no picture is being written into a texture.
void releaseSdl(Presenter& presenter) {
  std::vector<std::unique_ptr<Block>> blocks;
  {
    std::lock_guard producer(presenter.producerMutex);
    blocks.push_back(std::move(presenter.producing.block));
    std::lock_guard lock(presenter.mutex);
    blocks.push_back(std::move(presenter.ready.block));
    presenter.pending = false;
    for (auto& block : presenter.spares) blocks.push_back(std::move(block));
    for (auto& block : presenter.retired) blocks.push_back(std::move(block));
    presenter.spares.clear();
    presenter.retired.clear();
  }
  blocks.push_back(std::move(presenter.showing.block));
  for (auto& block : blocks) destroyBlock(presenter, std::move(block));
  if (presenter.renderer) SDL_DestroyRenderer(presenter.renderer);
  presenter.renderer = nullptr;
  presenter.textureWidth = 0;
  presenter.textureHeight = 0;
  presenter.texturesMade = 0;
  presenter.shown = false;
}

}  // namespace

namespace detail {

void createWindowPresenter(Window* window, int32_t clientWidth, int32_t clientHeight) {
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  setTextureSize(*presenter, std::max(clientWidth, 0), std::max(clientHeight, 0));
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
    if (!drawPending(window, *presenter)) prepareStep(window, *presenter);
  }
}

}  // namespace detail

PresentStatus presentFrame(Window* window, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                           const Rect& destination, PresentScale scale) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width || !windowIsAlive(window)) return PresentStatus::Refused;
  std::shared_ptr<Presenter> presenter = findPresenter(window, true);
  std::lock_guard producer(presenter->producerMutex);
  Frame& frame = presenter->producing;
  // The picture goes into the producer's texture when it has the picture's
  // size; failing that, into a spare texture of that size, and last into a
  // plain block. A texture of another size goes back to the UI thread.
  if (!frame.block || !frame.block->texture || !fits(frame.block.get(), width, height)) {
    std::unique_ptr<Block> spare;
    {
      std::lock_guard lock(presenter->mutex);
      auto found = std::find_if(presenter->spares.begin(), presenter->spares.end(),
                                [&](const auto& block) { return fits(block.get(), width, height); });
      if (found != presenter->spares.end()) {
        spare = std::move(*found);
        presenter->spares.erase(found);
      }
      if (frame.block && frame.block->texture) presenter->retired.push_back(std::move(frame.block));
    }
    if (spare) {
      frame.block = std::move(spare);
    } else if (!fits(frame.block.get(), width, height)) {
      auto block = std::make_unique<Block>();
      // Every pixel is written below: the memory is not cleared first.
      block->heap.reset(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]);
      if (!block->heap) return PresentStatus::Retry;
      block->pixels = block->heap.get();
      block->pitch = width;
      block->width = width;
      block->height = height;
      frame.block = std::move(block);
    }
  }
  copyInto(*frame.block, pixels, width, height, pitch);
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
  if (!prepareRenderer(window, *presenter)) return;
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
