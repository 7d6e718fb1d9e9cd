// Engine calls the game program needs before the engine has them: each keeps
// its final name and arguments and is replaced by the engine's export when
// that lands. Until then each logs once that it is not available yet.
//
// Game thread inside RenderLock.
#pragma once

#include <cstdint>

extern "C" {

// The current picture scaled to width x height into destination (32-bit
// pixels). For now: destination zero-filled; 1.
int32_t TevThumbnailCreate(uint32_t* destination, int32_t ignored, int32_t width, int32_t height);
// The same as a mosaic of cell x cell blocks. For now: zero-filled; 1.
int32_t TevThumbnailCreateMosaic(uint32_t* destination, int32_t ignored, int32_t width, int32_t height,
                                 int32_t cell);
// A given pixel buffer scaled. For now: zero-filled; 1.
int32_t TevThumbnailCreateEx(uint32_t* destination, int32_t width, int32_t height, const uint32_t* source,
                             int32_t sourceWidth, int32_t sourceHeight);
// A given pixel buffer as a mosaic. For now: zero-filled; 1.
int32_t TevThumbnailCreateMosaicEx(uint32_t* destination, int32_t width, int32_t height, const uint32_t* source,
                                   int32_t sourceWidth, int32_t sourceHeight, int32_t cell);
}
