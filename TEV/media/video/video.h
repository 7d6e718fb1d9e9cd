// Full-window video: what the game thread's frame loop uses of it.
#pragma once

namespace tev {

struct VideoPlayer;

// Once a frame on the game thread while a full-window movie plays: watches the
// skip keys and the movie's end.
void VideoUpdate(VideoPlayer* player);

}  // namespace tev
