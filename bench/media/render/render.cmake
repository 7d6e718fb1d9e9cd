# The software renderer: the alpha blit of full layers against pixman's OVER
# operator on the same buffers and against memcpy of the same bytes, and a
# whole frame against one full-frame memcpy and the same frame on the GPU
# renderer (pixman is linked into the benchmark only).
pkg_check_modules(TEV_BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
tev_add_benchmark(dib_blit_bench ${CMAKE_CURRENT_LIST_DIR}/dib_blit_bench.cpp LIBS tev_static PkgConfig::TEV_BENCH_PIXMAN)
tev_add_benchmark(dib_renderer_bench ${CMAKE_CURRENT_LIST_DIR}/dib_renderer_bench.cpp LIBS tev_static)
