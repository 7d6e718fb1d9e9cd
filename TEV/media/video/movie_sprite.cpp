// Movie sprites (not built yet: no sprite carries a movie record until movie
// sprites can be made).
#include "media/video/movie_sprite.h"

#include "core/error_report.h"

namespace tev {

int32_t MovieGraphRelease(MovieRecord*) {
  LogNotBuilt("MovieGraphRelease");
  return 1;
}

}  // namespace tev
