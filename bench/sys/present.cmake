# The system layer: presenting a frame through a window (the hand-over and
# the UI thread's draw) against one full-frame memcpy.
tev_add_benchmark(present_bench ${CMAKE_CURRENT_LIST_DIR}/present_bench.cpp LIBS tevsys)
