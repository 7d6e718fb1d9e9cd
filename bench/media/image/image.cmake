# Engine images: LZ decoding against memcpy of its output, and PNG decoding
# through the engine's interface against libspng (the peer is linked into the
# benchmark only).
pkg_check_modules(TEV_BENCH_SPNG REQUIRED IMPORTED_TARGET spng)
tev_add_benchmark(lz_decoder_bench ${CMAKE_CURRENT_LIST_DIR}/lz_decoder_bench.cpp LIBS tev_static)
tev_add_benchmark(image_codec_bench ${CMAKE_CURRENT_LIST_DIR}/image_codec_bench.cpp
  LIBS tev_static PkgConfig::TEV_BENCH_SPNG)
foreach(target lz_decoder_bench image_codec_bench)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools/image)
endforeach()
