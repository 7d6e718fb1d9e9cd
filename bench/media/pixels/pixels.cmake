# Engine media: LZ decoding against memcpy of its output, the copy kernels
# against memcpy, the blur, scale and wave kernels plain against SIMD, and
# PNG decoding through the engine's interface against libspng (the peer is
# linked into the benchmark only).
pkg_check_modules(TEV_BENCH_SPNG REQUIRED IMPORTED_TARGET spng)
tev_add_benchmark(media_bench ${CMAKE_CURRENT_LIST_DIR}/pixel_kernels_bench.cpp LIBS tev_static PkgConfig::TEV_BENCH_SPNG)
target_include_directories(media_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
