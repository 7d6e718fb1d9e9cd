# Engine core: opening a file through the search folders, an archive entry
# against a plain file of the same name.
tev_add_benchmark(file_lookup_bench ${CMAKE_CURRENT_LIST_DIR}/file_lookup_bench.cpp LIBS tev_static tevpack_writer)
