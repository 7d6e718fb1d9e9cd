# Screen transitions on the software renderer: the per-frame cost of the
# fade, the softening fade, the mosaic and the rule-mask wipe against one
# full-frame memcpy in the same run.
tev_add_benchmark(transition_bench ${CMAKE_CURRENT_LIST_DIR}/transition_bench.cpp LIBS tev_static)
target_include_directories(transition_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
