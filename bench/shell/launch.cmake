# Launch: exec of lumaro to its first picture, against two floor programs run
# in the same way (the least an SDL2 program does to show its first software
# frame, and its first textured GL frame). The preload library notes the
# first present that shows a picture and ends the process; lumaro is run as
# built. The floors and the game whose first picture is an image go to
# build/bench/launch (not build/bench: tools/bench.sh runs every program
# there).
set(LAUNCH_DIR ${CMAKE_BINARY_DIR}/bench/launch)
add_library(first_present_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/first_present_shim.cpp)
target_link_libraries(first_present_shim PRIVATE PkgConfig::SDL2 ${CMAKE_DL_LIBS})
set_target_properties(first_present_shim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(launch_floor_software ${CMAKE_CURRENT_LIST_DIR}/floor_software.cpp)
add_executable(launch_floor_gl ${CMAKE_CURRENT_LIST_DIR}/floor_gl.cpp)
foreach(floor launch_floor_software launch_floor_gl)
  target_link_libraries(${floor} PRIVATE PkgConfig::SDL2)
  set_target_properties(${floor} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LAUNCH_DIR})
endforeach()

# The image game's script, packed as the demo packs its own.
tev_assemble_script(launch_image_script SOURCE ${CMAKE_CURRENT_LIST_DIR}/launch_image.asm
                    OUTPUT_DIR ${LAUNCH_DIR}/script)
add_custom_command(OUTPUT ${LAUNCH_DIR}/script.pac
  COMMAND $<TARGET_FILE:tevpack> ${LAUNCH_DIR}/script ${LAUNCH_DIR}/script.pac
  DEPENDS tevpack launch_image_script ${LAUNCH_DIR}/script/Script.src
  COMMENT "Packing launch_bench's image game script"
  VERBATIM)
add_custom_target(launch_image_game DEPENDS ${LAUNCH_DIR}/script.pac)

tev_add_benchmark(launch_bench ${CMAKE_CURRENT_LIST_DIR}/launch_bench.cpp)
target_compile_definitions(launch_bench PRIVATE TEV_BUILD_DIR="${CMAKE_BINARY_DIR}" TEV_LAUNCH_DIR="${LAUNCH_DIR}"
                           TEV_FIRST_PRESENT_SHIM="$<TARGET_FILE:first_present_shim>")
add_dependencies(launch_bench first_present_shim demo launch_floor_software launch_floor_gl launch_image_game)
