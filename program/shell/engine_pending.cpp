// Engine calls not built yet (see engine_pending.h).
#include "shell/engine_pending.h"

#include <cstring>

#include "sys/not_available.h"

namespace {

// Clears width x height pixels of 4 bytes each, and writes nothing for a null destination or a
// size of zero or less; the product is taken in size_t, so 4096 x 4096 gives 67,108,864 bytes
// without int overflow.
void ZeroPixels(uint32_t* destination, int32_t width, int32_t height) {
  if (destination && width > 0 && height > 0)
    std::memset(destination, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
}

}  // namespace

extern "C" {

// Each of the four calls reports itself through NOT_AVAILABLE_YET, zero-fills the destination
// through ZeroPixels and returns 1 whatever it is given; the unnamed operands are not read.
int32_t TevThumbnailCreate(uint32_t* destination, int32_t, int32_t width, int32_t height) {
  NOT_AVAILABLE_YET("TevThumbnailCreate");
  ZeroPixels(destination, width, height);
  return 1;
}

int32_t TevThumbnailCreateMosaic(uint32_t* destination, int32_t, int32_t width, int32_t height, int32_t) {
  NOT_AVAILABLE_YET("TevThumbnailCreateMosaic");
  ZeroPixels(destination, width, height);
  return 1;
}

int32_t TevThumbnailCreateEx(uint32_t* destination, int32_t width, int32_t height, const uint32_t*, int32_t,
                             int32_t) {
  NOT_AVAILABLE_YET("TevThumbnailCreateEx");
  ZeroPixels(destination, width, height);
  return 1;
}

int32_t TevThumbnailCreateMosaicEx(uint32_t* destination, int32_t width, int32_t height, const uint32_t*, int32_t,
                                   int32_t, int32_t) {
  NOT_AVAILABLE_YET("TevThumbnailCreateMosaicEx");
  ZeroPixels(destination, width, height);
  return 1;
}
}
