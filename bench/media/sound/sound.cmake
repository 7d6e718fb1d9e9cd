# Sound: mixing 124 channels against real time, and a whole Ogg sound loaded
# through the engine against libvorbisfile decoding the same file.
tev_add_benchmark(sound_bench ${CMAKE_CURRENT_LIST_DIR}/sound_bench.cpp LIBS tev_static ogg_writer)
target_include_directories(sound_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
