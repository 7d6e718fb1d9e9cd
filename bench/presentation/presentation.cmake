# Game program: the per-frame action step against the frame period.
tev_add_benchmark(action_bench ${CMAKE_CURRENT_LIST_DIR}/action_bench.cpp LIBS lumaro_core tev_static)
