// Cursor records and the SDL cursors behind them (sys/cursor.h).
//
// The records are plain memory any thread may make; their SDL cursors are
// made and freed on the UI thread only. Records destroyed on another thread
// wait in a list guarded by g_cursorMutex until the UI thread's next pump.
#include "sys/cursor.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "cursor_internal.h"
#include "sys/thread.h"
#include "sys/window.h"

namespace sys {

class Cursor {
 public:
  int32_t systemId = 0;
  std::vector<uint32_t> pixels;  // colour cursors: rows top-down
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  SDL_Cursor* sdl = nullptr;  // UI thread
};

namespace {

std::mutex g_cursorMutex;
std::vector<Cursor*> g_destroyed;  // guarded by g_cursorMutex
std::vector<Cursor*> g_withSdl;    // live records that have an SDL cursor; guarded by g_cursorMutex
Cursor* g_applied = nullptr;       // guarded by g_cursorMutex
std::atomic<int32_t> g_displayCount{0};

// Where SDL's cursors may be made, shown and freed: on the UI thread.
bool onUiThread() { return videoIsUp() && uiThreadId() == currentThreadId(); }

SDL_SystemCursor systemCursorOf(int32_t id, bool* known) {
  *known = true;
  switch (id) {
    case CursorIdArrow: return SDL_SYSTEM_CURSOR_ARROW;
    case CursorIdIBeam: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIdWait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorIdCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorIdUpArrow: return SDL_SYSTEM_CURSOR_ARROW;  // SDL has no up arrow
    case CursorIdSizeNwse: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorIdSizeNesw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIdSizeWe: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIdSizeNs: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIdSizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIdNo: return SDL_SYSTEM_CURSOR_NO;
    case CursorIdHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorIdAppStarting: return SDL_SYSTEM_CURSOR_WAITARROW;
    default: *known = false; return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// UI thread: the SDL cursor of a record, made on first use; null when SDL
// cannot make one (no window system that draws cursors).
SDL_Cursor* sdlCursorOf(Cursor* cursor) {
  if (cursor->sdl) return cursor->sdl;
  if (cursor->systemId) {
    bool known = false;
    cursor->sdl = SDL_CreateSystemCursor(systemCursorOf(cursor->systemId, &known));
    if (cursor->sdl) g_withSdl.push_back(cursor);
    return cursor->sdl;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(cursor->pixels.data(), cursor->width, cursor->height, 32,
                                                             cursor->width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  cursor->sdl = SDL_CreateColorCursor(surface, cursor->hotX, cursor->hotY);
  SDL_FreeSurface(surface);
  if (cursor->sdl) g_withSdl.push_back(cursor);
  return cursor->sdl;
}

// UI thread, under g_cursorMutex: frees a record, giving SDL its default
// cursor first when it shows this one.
void freeRecord(Cursor* cursor) {
  if (cursor->sdl) {
    if (SDL_GetCursor() == cursor->sdl) SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(cursor->sdl);
    std::erase(g_withSdl, cursor);
  }
  if (g_applied == cursor) g_applied = nullptr;
  delete cursor;
}

}  // namespace

Cursor* cursorCreateSystem(int32_t resourceId) {
  bool known = false;
  systemCursorOf(resourceId, &known);
  if (!known) return nullptr;
  auto* cursor = new (std::nothrow) Cursor;
  if (cursor) cursor->systemId = resourceId;
  return cursor;
}

Cursor* cursorCreateColor(const uint32_t* pixels, int32_t width, int32_t height, int32_t hotX, int32_t hotY) {
  if (!pixels || width <= 0 || height <= 0) return nullptr;
  auto* cursor = new (std::nothrow) Cursor;
  if (!cursor) return nullptr;
  try {
    cursor->pixels.assign(pixels, pixels + size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    delete cursor;
    return nullptr;
  }
  cursor->width = width;
  cursor->height = height;
  cursor->hotX = hotX;
  cursor->hotY = hotY;
  return cursor;
}

void cursorDestroy(Cursor* cursor) {
  if (!cursor) return;
  std::lock_guard lock(g_cursorMutex);
  if (g_applied == cursor) g_applied = nullptr;
  if (onUiThread()) {
    freeRecord(cursor);
  } else if (!cursor->sdl) {
    delete cursor;
  } else {
    g_destroyed.push_back(cursor);
  }
}

int32_t cursorSystemId(const Cursor* cursor) { return cursor ? cursor->systemId : 0; }

void cursorApply(Cursor* cursor) {
  if (!onUiThread()) return;
  std::lock_guard lock(g_cursorMutex);
  g_applied = cursor;
  SDL_Cursor* sdl = cursor ? sdlCursorOf(cursor) : nullptr;
  SDL_SetCursor(sdl ? sdl : SDL_GetDefaultCursor());
}

Cursor* cursorApplied() {
  std::lock_guard lock(g_cursorMutex);
  return g_applied;
}

int32_t cursorShowCount(bool show) {
  const int32_t count = show ? g_displayCount.fetch_add(1) + 1 : g_displayCount.fetch_sub(1) - 1;
  if (onUiThread()) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

int32_t cursorDisplayCount() { return g_displayCount.load(); }

namespace detail {

void cursorCollect() {
  std::lock_guard lock(g_cursorMutex);
  for (Cursor* cursor : g_destroyed) freeRecord(cursor);
  g_destroyed.clear();
}

void cursorReset() {
  {
    std::lock_guard lock(g_cursorMutex);
    for (Cursor* cursor : g_destroyed) freeRecord(cursor);
    g_destroyed.clear();
    g_applied = nullptr;
    // SDL frees every cursor it made as video goes down; the records that
    // live on make theirs again when next applied.
    for (Cursor* cursor : g_withSdl) {
      if (SDL_GetCursor() == cursor->sdl) SDL_SetCursor(SDL_GetDefaultCursor());
      SDL_FreeCursor(cursor->sdl);
      cursor->sdl = nullptr;
    }
    g_withSdl.clear();
  }
  g_displayCount.store(0);
}

}  // namespace detail

}  // namespace sys
