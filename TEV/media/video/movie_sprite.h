// Movie sprites: what the sprites use of them (the release of a movie
// sprite's movie). Game thread inside RenderLock.
#pragma once

#include <cstdint>

namespace tev {

// The movie of a movie sprite: its decoding graph and state.
struct MovieRecord;

// Stops the movie, releases its graph and file and frees the record; 1.
int32_t MovieGraphRelease(MovieRecord* record);

}  // namespace tev
