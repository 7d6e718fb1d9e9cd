// Full-window video: what the game thread's frame loop uses of it.
#pragma once

#include <cstdint>

namespace tev {

struct VideoPlayer;

// Once a frame on the game thread while a full-window movie plays: watches the
// skip keys and the movie's end.
void VideoUpdate(VideoPlayer* player);

// UI thread, around a window or device change while a movie plays: the
// movie's graph is closed (its play state kept aside) and rebuilt where it was.
void VideoGraphRelease(VideoPlayer* player);
// 1 when the movie plays again, else 0.
int32_t VideoRestoreGraph(VideoPlayer* player);
// UI thread (EngineMsgVideoEvent): takes every pending event of the graph.
void VideoGraphEvents(VideoPlayer* player);

}  // namespace tev
