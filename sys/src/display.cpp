// Display queries through SDL's video subsystem. SDL 2 reads the monitors'
// sizes on X11 only as its video starts; a monitor that changes size while
// the game runs (a new resolution, a rotated screen) is read from the X
// server as it is now.
#include "sys/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "display_connection.h"
#include "sys/input_source.h"

namespace sys {

int displayCount() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
  int count = SDL_GetNumVideoDisplays();
  return count > 0 ? count : 0;
}

bool displayBounds(int index, Rect* bounds) {
  const int count = displayCount();
  if (index < 0 || index >= count) return false;
  SDL_Rect rect;
  if (SDL_GetDisplayBounds(index, &rect) != 0) return false;
  // The X server's monitor now: the one at SDL's corner for it (a monitor
  // keeps its corner as its size changes), or the only one.
  std::vector<SDL_Rect> monitors;
  if (detail::serverMonitors(&monitors)) {
    const auto same = std::find_if(monitors.begin(), monitors.end(),
                                   [&](const SDL_Rect& monitor) { return monitor.x == rect.x && monitor.y == rect.y; });
    if (same != monitors.end()) {
      rect = *same;
    } else if (count == 1 && monitors.size() == 1) {
      rect = monitors.front();
    }
  }
  *bounds = {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
  return true;
}

bool displayUsableBounds(int index, Rect* bounds) {
  if (!displayBounds(index, bounds)) return false;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(index, &usable) != 0) return true;
  // The window manager's work area on the monitor as it is now.
  const Rect work{std::max(bounds->left, usable.x), std::max(bounds->top, usable.y),
                  std::min(bounds->right, usable.x + usable.w), std::min(bounds->bottom, usable.y + usable.h)};
  if (work.right > work.left && work.bottom > work.top) *bounds = work;
  return true;
}

int displayNearestPoint(int32_t x, int32_t y) {
  int best = -1;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 0, count = displayCount(); i < count; ++i) {
    Rect rect;
    if (!displayBounds(i, &rect)) continue;
    int64_t dx = x < rect.left ? int64_t{rect.left} - x : (x >= rect.right ? int64_t{x} - rect.right + 1 : 0);
    int64_t dy = y < rect.top ? int64_t{rect.top} - y : (y >= rect.bottom ? int64_t{y} - rect.bottom + 1 : 0);
    int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

int displayModeCount(int display) {
  if (display < 0 || display >= displayCount()) return 0;
  int count = SDL_GetNumDisplayModes(display);
  return count > 0 ? count : 0;
}

bool displayModeGet(int display, int index, DisplayMode* mode) {
  if (index < 0 || index >= displayModeCount(display)) return false;
  SDL_DisplayMode sdl;
  if (SDL_GetDisplayMode(display, index, &sdl) != 0) return false;
  *mode = {sdl.w, sdl.h, static_cast<int32_t>(SDL_BITSPERPIXEL(sdl.format))};
  return true;
}

bool displayDesktopMode(int display, DisplayMode* mode) {
  if (display < 0 || display >= displayCount()) return false;
  SDL_DisplayMode sdl;
  if (SDL_GetDesktopDisplayMode(display, &sdl) != 0) return false;
  *mode = {sdl.w, sdl.h, static_cast<int32_t>(SDL_BITSPERPIXEL(sdl.format))};
  return true;
}

bool desktopBounds(Rect* bounds) {
  if (displayBounds(0, bounds)) return true;
  *bounds = {0, 0, 0, 0};
  return false;
}

bool virtualScreenBounds(Rect* bounds) {
  bool any = false;
  Rect all{0, 0, 0, 0};
  for (int i = 0, count = displayCount(); i < count; ++i) {
    Rect rect;
    if (!displayBounds(i, &rect)) continue;
    if (!any) {
      all = rect;
      any = true;
      continue;
    }
    all.left = std::min(all.left, rect.left);
    all.top = std::min(all.top, rect.top);
    all.right = std::max(all.right, rect.right);
    all.bottom = std::max(all.bottom, rect.bottom);
  }
  *bounds = all;
  return any;
}

int32_t systemMetrics(int32_t index) {
  Rect rect{};
  switch (index) {
    case 0:  // screen width
      desktopBounds(&rect);
      return rect.right - rect.left;
    case 1:  // screen height
      desktopBounds(&rect);
      return rect.bottom - rect.top;
    case 19:  // a mouse is present
      return 1;
    case 23:  // primary and secondary buttons swapped
      return inputButtonsSwapped() ? 1 : 0;
    case 43:  // mouse buttons
      return 3;
    case 76:
      virtualScreenBounds(&rect);
      return rect.left;
    case 77:
      virtualScreenBounds(&rect);
      return rect.top;
    case 78:
      virtualScreenBounds(&rect);
      return rect.right - rect.left;
    case 79:
      virtualScreenBounds(&rect);
      return rect.bottom - rect.top;
    case 80:
      return displayCount();
    default:
      return 0;
  }
}

}  // namespace sys
