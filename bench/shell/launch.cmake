# Launch: exec of lumaro on the demo game to its first picture, against the
# goal of 100 ms. The preload library notes the first present that shows a
# picture and ends the process; lumaro is run as built.
add_library(first_present_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/first_present_shim.cpp)
target_link_libraries(first_present_shim PRIVATE PkgConfig::SDL2 ${CMAKE_DL_LIBS})
set_target_properties(first_present_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
tev_add_benchmark(launch_bench ${CMAKE_CURRENT_LIST_DIR}/launch_bench.cpp)
target_compile_definitions(launch_bench PRIVATE TEV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           TEV_FIRST_PRESENT_SHIM="$<TARGET_FILE:first_present_shim>")
add_dependencies(launch_bench first_present_shim demo)
