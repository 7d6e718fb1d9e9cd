# Game program: "graphic.dat" look-ups, and the layer block of a save file
# read back, from arbitrary bytes.
tev_add_fuzzer(graphic_table_fuzz ${CMAKE_CURRENT_LIST_DIR}/graphic_table_fuzz.cpp LIBS lumaro_core tev_static)
tev_add_fuzzer(layer_save_fuzz ${CMAKE_CURRENT_LIST_DIR}/layer_save_fuzz.cpp LIBS lumaro_core tev_static)
