# Engine core: opening a file through the search folders, archive entries and
# a miss against plain files of the same names.
tev_add_benchmark(file_lookup_bench ${CMAKE_CURRENT_LIST_DIR}/file_lookup_bench.cpp LIBS tev_static tevpack_writer)
