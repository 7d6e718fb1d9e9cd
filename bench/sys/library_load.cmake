# The system layer: FFmpeg's libraries loaded as the engine loads them (the
# trial of the dynamic loader and the steps) against a plain dlopen of each,
# each load in a fresh process of the probe.
add_executable(library_load_probe ${CMAKE_CURRENT_LIST_DIR}/library_load_probe.cpp)
target_link_libraries(library_load_probe PRIVATE tevsys ${CMAKE_DL_LIBS})
target_include_directories(library_load_probe PRIVATE ${CMAKE_SOURCE_DIR}/bench/support ${BENCH_FFMPEG_INCLUDE_DIRS})
set_target_properties(library_load_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/launch)
tev_add_benchmark(library_load_bench ${CMAKE_CURRENT_LIST_DIR}/library_load_bench.cpp)
target_compile_definitions(library_load_bench PRIVATE TEV_BENCH_DIR="${CMAKE_BINARY_DIR}/bench/launch")
add_dependencies(library_load_bench library_load_probe)
