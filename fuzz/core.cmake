# Engine core: look-up in pack archives over arbitrary archive bytes.
tev_add_fuzzer(pack_archive_fuzz ${CMAKE_CURRENT_LIST_DIR}/pack_archive_fuzz.cpp LIBS tev_static)
# Engine core: cursor files for TevSetCursor.
tev_add_fuzzer(cursor_file_fuzz ${CMAKE_CURRENT_LIST_DIR}/cursor_file_fuzz.cpp LIBS tev_static)
