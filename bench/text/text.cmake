# The reveal of message text against memcpy of the same pixels.
tev_add_benchmark(glyph_reveal_bench ${CMAKE_CURRENT_LIST_DIR}/glyph_reveal_bench.cpp LIBS lumaro_core tev_static)
target_include_directories(glyph_reveal_bench PRIVATE ${CMAKE_SOURCE_DIR}/program)
