# Game program: the copy of the system files kept at every frame's end,
# against memcpy of the same bytes.
tev_add_benchmark(system_snapshot_bench ${CMAKE_CURRENT_LIST_DIR}/system_snapshot_bench.cpp LIBS lumaro_core tev_static)
