# Launch: exec of lumaro to its first picture, against two floor programs run
# in the same way (the least an SDL2 program does to show its first software
# frame, and its first textured GL frame) and the bare load of FFmpeg's
# libraries (a floor that only dlopens them); and movie_play to the movie's
# first picture against the plain libavformat path (a floor that opens,
# decodes and shows the same movie). The preload library notes the first
# present that shows a picture (and a mark) and ends the process; lumaro is
# run as built. The floors and the games whose scripts the bench gives go to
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

add_executable(launch_floor_movie ${CMAKE_CURRENT_LIST_DIR}/floor_movie.cpp)
target_link_libraries(launch_floor_movie PRIVATE PkgConfig::SDL2 PkgConfig::BENCH_FFMPEG)
set_target_properties(launch_floor_movie PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LAUNCH_DIR})

# The bare load: FFmpeg's headers for the libraries' versioned names, none of
# its libraries linked (it loads them with dlopen, as the engine does).
add_executable(launch_floor_ffmpeg_load ${CMAKE_CURRENT_LIST_DIR}/floor_ffmpeg_load.cpp)
target_include_directories(launch_floor_ffmpeg_load PRIVATE ${BENCH_FFMPEG_INCLUDE_DIRS} ${CMAKE_SOURCE_DIR}/bench/support)
target_link_libraries(launch_floor_ffmpeg_load PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(launch_floor_ffmpeg_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LAUNCH_DIR})

# The games' scripts (image_script.pac, movie_script.pac), packed as the demo
# packs its own.
foreach(game image movie)
  set(folder ${LAUNCH_DIR}/${game}_script)
  tev_assemble_script(launch_${game}_script SOURCE ${CMAKE_CURRENT_LIST_DIR}/launch_${game}.asm OUTPUT_DIR ${folder})
  set(pac ${LAUNCH_DIR}/${game}_script.pac)
  add_custom_command(OUTPUT ${pac}
    COMMAND $<TARGET_FILE:tevpack> ${folder} ${pac}
    DEPENDS tevpack launch_${game}_script ${folder}/Script.src
    COMMENT "Packing launch_bench's ${game} game script"
    VERBATIM)
  add_custom_target(launch_${game}_game DEPENDS ${pac})
endforeach()

tev_add_benchmark(launch_bench ${CMAKE_CURRENT_LIST_DIR}/launch_bench.cpp)
target_compile_definitions(launch_bench PRIVATE TEV_BUILD_DIR="${CMAKE_BINARY_DIR}" TEV_LAUNCH_DIR="${LAUNCH_DIR}"
                           TEV_FIRST_PRESENT_SHIM="$<TARGET_FILE:first_present_shim>"
                           TEV_DEMO_MOVIE="${CMAKE_BINARY_DIR}/demo/movie/OPENING.mpg")
add_dependencies(launch_bench first_present_shim demo launch_floor_software launch_floor_gl launch_floor_movie
                 launch_floor_ffmpeg_load launch_image_game launch_movie_game)
