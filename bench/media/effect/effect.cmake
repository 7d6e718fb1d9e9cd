# The software whole-screen raster wave (the wave kernel and the blit of its
# result back over the picture) against one full-frame memcpy in the same run.
tev_add_benchmark(fx_wave_bench ${CMAKE_CURRENT_LIST_DIR}/fx_wave_bench.cpp LIBS tev_static)
