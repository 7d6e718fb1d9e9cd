# Sprite filters: box blur at a small and a large radius against memcpy of
# the picture, with the 16-tap and motion blur rates beside.
tev_add_benchmark(sprite_filter_bench ${CMAKE_CURRENT_LIST_DIR}/sprite_filter_bench.cpp LIBS tev_static)
