# Text drawing through the engine against FreeType rendering the same glyphs
# (the peer is linked into the benchmark only).
pkg_check_modules(TEV_BENCH_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
tev_add_benchmark(font_bench ${CMAKE_CURRENT_LIST_DIR}/font_bench.cpp LIBS tev_static PkgConfig::TEV_BENCH_FREETYPE)
target_include_directories(font_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
