# Pixel kernels: the copy kernels against memcpy, the blur, scale and wave
# kernels plain against SIMD.
tev_add_benchmark(pixel_kernels_bench ${CMAKE_CURRENT_LIST_DIR}/pixel_kernels_bench.cpp LIBS tev_static)
