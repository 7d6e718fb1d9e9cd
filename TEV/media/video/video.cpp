// Full-window video (not built yet: no movie ever plays).
#include "media/video/video.h"

#include "sys/not_available.h"

namespace tev {

void VideoUpdate(VideoPlayer*) { NOT_AVAILABLE_YET("VideoUpdate"); }
void VideoGraphRelease(VideoPlayer*) { NOT_AVAILABLE_YET("VideoGraphRelease"); }
int32_t VideoRestoreGraph(VideoPlayer*) {
  NOT_AVAILABLE_YET("VideoRestoreGraph");
  return 0;
}
void VideoGraphEvents(VideoPlayer*) { NOT_AVAILABLE_YET("VideoGraphEvents"); }

}  // namespace tev
