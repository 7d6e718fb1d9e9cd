// Full-window video (not built yet: no movie ever plays).
#include "media/video/video.h"

#include "core/error_report.h"

namespace tev {

void VideoUpdate(VideoPlayer*) { LogNotBuilt("VideoUpdate"); }

}  // namespace tev
