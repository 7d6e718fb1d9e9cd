// What the sprite pixel operations share: a locked image with its sizes, the
// clipping of a copy rectangle against two images, the alpha blend of one
// pixel, and leaving RenderLock on the work thread for a long computation.
//
// Game thread inside RenderLock, or the work thread.
#pragma once

#include <cstdint>

#include "TEV.h"

namespace tev {

// A locked sprite image: rows pitch pixels apart (the lock's width), of which
// width x height are the picture (width = min(pitch, the image's width)).
struct LockedPixels {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// SpriteLockPixels with the picture's size; false (nothing locked) when the
// sprite has no pixels.
bool LockSpritePixels(SpriteRecord* sprite, LockedPixels* out);

// A copy of width x height pixels from (sourceX, sourceY) to (x, y).
struct CopyRect {
  int32_t x;
  int32_t y;
  int32_t sourceX;
  int32_t sourceY;
  int32_t width;
  int32_t height;
};

// Clips a copy on all four sides against both images. In a copy between
// images (copyRule) a negative source origin first moves the destination to
// its magnitude and the source to 0; otherwise, as for a negative
// destination origin, both move along together. False when nothing is left.
bool ClipCopyRect(CopyRect* rect, int32_t destinationWidth, int32_t destinationHeight, int32_t sourceWidth,
                  int32_t sourceHeight, bool copyRule = true);

// The source pixel blended over the destination by the source's alpha a:
// a = 0 keeps the destination, a = 255 takes the colour, otherwise each
// colour channel is (a x source + (255 - a) x destination) >> 8. The
// destination's alpha stays.
uint32_t MixPixel(uint32_t destination, uint32_t source);

// On the work thread, leaves RenderLock of the active render object for its
// scope (when that thread holds it) and enters it again at the end; on any
// other thread it does nothing.
class WorkThreadRenderRelease {
 public:
  WorkThreadRenderRelease();
  ~WorkThreadRenderRelease();
  WorkThreadRenderRelease(const WorkThreadRenderRelease&) = delete;
  WorkThreadRenderRelease& operator=(const WorkThreadRenderRelease&) = delete;

 private:
  TevRender* render_ = nullptr;
};

// The filters' computations on packed blocks (width x height pixels, rows
// width apart), for the exports and the benchmarks.
//
// One line pass of the box blur: the average of 2 radius + 1 taps (edge
// pixels repeat) of each source row through quotient (sum -> sum / taps),
// every channel, written transposed (destination is width rows of rows).
void BoxBlurLineTransposed(const uint32_t* source, int32_t width, int32_t rows, uint32_t* destination,
                           int32_t radius, const uint32_t* quotient);
// passes x (across, then down) in place in pixels, work being a second block
// of the same size; false for a negative value or a table that cannot be made.
bool BoxBlurPixels(uint32_t* pixels, uint32_t* work, int32_t width, int32_t height, int32_t radiusX,
                   int32_t radiusY, int32_t passes);
// length x samples x 2 samples along (cos angle, sin angle) per pixel,
// weighted by their alpha; outside pixels count as transparent black.
void MotionBlurPixels(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height, int32_t length,
                      double angle, int32_t samples);

// Thumbnails of a pixel block into destination (width x height, rows width
// apart), nearest-neighbour; with cell > 1 a mosaic of cell x cell blocks.
// False when a size is not positive or memory runs out.
bool ThumbnailOf(uint32_t* destination, int32_t width, int32_t height, const uint32_t* source, int32_t sourceWidth,
                 int32_t sourceHeight, int32_t cell);

}  // namespace tev
