# Movies: a 720p MPEG-1 movie decoded into a picture through the engine's
# movie path, against a plain FFmpeg decode-and-convert loop over the same
# bytes in memory.
tev_add_benchmark(video_bench ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp LIBS tev_static movie_writer)
