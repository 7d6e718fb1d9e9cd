# Game program: the script and its table files from arbitrary bytes, and core
# instructions run from arbitrary code.
tev_add_fuzzer(script_load_fuzz ${CMAKE_CURRENT_LIST_DIR}/script_load_fuzz.cpp LIBS lumaro_core tev_static)
tev_add_fuzzer(core_exec_fuzz ${CMAKE_CURRENT_LIST_DIR}/core_exec_fuzz.cpp LIBS lumaro_core tev_static)
