// Showing a finished 32-bit picture in a window, from any thread.
//
// SDL video belongs to the UI thread, so presentFrame only hands the picture
// over: it copies the picture into the window's frame mailbox (the memory of
// a streaming texture, so the UI thread draws it without a copy of its own)
// and returns.
// The UI thread takes the newest picture whenever it pumps window events
// (inside every peek and wait of its message loop, at least every 2 ms while
// it waits) and draws it through SDL's software renderer (onto the window
// surface, no GPU needed) and a streaming texture of the picture's size,
// stretched into the destination rectangle with nearest or linear scaling;
// the rest of the client area is black. A picture that has
// not been shown yet is replaced by a newer one, never queued, so a slow UI
// thread drops frames rather than falling behind.
//
// The SDL renderer and textures of the client area's size are made on the UI
// thread when the window is created (a picture of another size gets textures
// of its own size when it is first drawn), and released when the window is
// destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "sys/display.h"

namespace sys {

class Window;

enum class PresentScale {
  Nearest,  // each picture pixel becomes a block of whole pixels
  Linear,   // smooth (bilinear) stretching
};

// What became of a picture handed to a window.
enum class PresentStatus {
  Handed,  // it waits in the window's mailbox for the UI thread
  // A passing failure: memory ran out for the copy (nothing was handed over),
  // or the UI thread could not draw the previous picture (this one was handed
  // over; each failed draw is reported once). A later picture may be shown.
  Retry,
  // The window is gone or the picture is empty: nothing was handed over.
  Refused,
};

// Hands a width x height picture (rows pitch pixels apart, 0xAARRGGBB words,
// alpha ignored) to the window, to be drawn into destination (client
// coordinates).
PresentStatus presentFrame(Window* window, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                           const Rect& destination, PresentScale scale);

// UI thread: paints the whole client area black at once and forgets the
// picture waiting to be drawn.
void presentBlack(Window* window);

// UI thread: draws the waiting picture now; true when there was one. The
// message loop does this by itself.
bool presentPending(Window* window);

// For tests: the UI thread's next count draws of pictures in this window
// fail as if SDL could not draw them (each is reported by the next
// presentFrame, as a real failure is).
void presentFailDraws(Window* window, int count);

// UI thread, for tests: draws the last picture again and reads the client
// area into out (rows width pixels apart, 0xAARRGGBB). False when nothing
// has been drawn in this window.
bool presentReadBack(Window* window, std::vector<uint32_t>* out, int32_t* width, int32_t* height);

}  // namespace sys
