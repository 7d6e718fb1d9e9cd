# Game program: taking and packing a snapshot against memcpy of its bytes.
tev_add_benchmark(snapshot_bench ${CMAKE_CURRENT_LIST_DIR}/snapshot_bench.cpp LIBS lumaro_core tev_static)
