// Full-window video (not built yet: no movie ever plays).
#include "media/video/video.h"

#include "sys/not_available.h"

namespace tev {

void VideoUpdate(VideoPlayer*) { NOT_AVAILABLE_YET("VideoUpdate"); }

}  // namespace tev
